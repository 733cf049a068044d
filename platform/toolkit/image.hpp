#pragma once

#include "platform/toolkit/view.hpp"

#include <string>
#include <utility>

namespace platform::toolkit {

// A symbol image by name; it takes its size from the font in its environment.
inline View Image(std::string systemName) { return View(content::Image{std::move(systemName)}); }

} // namespace platform::toolkit
