#pragma once

#include <optional>
#include <string>

namespace offer {

// The percent-off text as the views test and show it: trimmed of whitespace
// and newlines at both ends; absent when nothing is left.
std::optional<std::string> shownPercentText(const std::optional<std::string>& percentOffText);

} // namespace offer
