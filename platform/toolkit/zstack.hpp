#pragma once

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/view.hpp"

#include <initializer_list>
#include <vector>

namespace platform::toolkit {

View ZStack(Alignment alignment, const std::vector<View>& children);
// A list written in place: its views go straight into the stack.
View ZStack(Alignment alignment, std::initializer_list<View> children);

} // namespace platform::toolkit
