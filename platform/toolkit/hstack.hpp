#pragma once

#include "platform/toolkit/view.hpp"

#include <vector>

namespace platform::toolkit {

View HStack(VerticalAlignment alignment, std::optional<double> spacing, const std::vector<View>& children);

} // namespace platform::toolkit
