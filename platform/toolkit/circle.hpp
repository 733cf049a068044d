#pragma once

#include "platform/toolkit/color.hpp"
#include "platform/toolkit/view.hpp"

#include <optional>

namespace platform::toolkit {

// A circle filled with a colour (non-zero winding, antialiased); it fills what it is proposed.
inline View Circle(std::optional<Color> fill) { return View(content::Shape{ShapeKind::circle, {}, fill}); }

} // namespace platform::toolkit
