#pragma once

#include "platform/toolkit/color.hpp"
#include "platform/toolkit/view.hpp"

#include <optional>

namespace platform::toolkit {

// A capsule (ends rounded to half its short side) filled with a colour.
inline View Capsule(RoundedCornerStyle style, std::optional<Color> fill) {
  return View(content::Shape{ShapeKind::capsule, style, fill});
}

} // namespace platform::toolkit
