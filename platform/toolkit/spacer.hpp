#pragma once

#include "platform/toolkit/view.hpp"

#include <optional>

namespace platform::toolkit {

// Takes at least its minimum length along its stack's axis and grows to fill.
inline View Spacer(std::optional<double> minLength = std::nullopt) { return View(content::Spacer{minLength}); }

} // namespace platform::toolkit
