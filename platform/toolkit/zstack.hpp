#pragma once

#include "platform/toolkit/view.hpp"

#include <vector>

namespace platform::toolkit {

View ZStack(Alignment alignment, const std::vector<View>& children);

} // namespace platform::toolkit
