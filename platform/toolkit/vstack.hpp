#pragma once

#include "platform/toolkit/view.hpp"

#include <vector>

namespace platform::toolkit {

View VStack(HorizontalAlignment alignment, std::optional<double> spacing, const std::vector<View>& children);

} // namespace platform::toolkit
