#pragma once

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/view.hpp"

#include <initializer_list>
#include <optional>
#include <vector>

namespace platform::toolkit {

View VStack(HorizontalAlignment alignment, std::optional<double> spacing, const std::vector<View>& children);
// A list written in place: its views go straight into the stack.
View VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::initializer_list<View> children);

} // namespace platform::toolkit
