/*
 * Folds blank text into the absent case: " 20% " gives "20%", while " \n" gives nullopt, as
 * missing text does.
 */
#include "views/percent_text.hpp"

#include "platform/system/unicode.hpp"

namespace offer {

std::optional<std::string> shownPercentText(const std::optional<std::string>& percentOffText) {
  if (!percentOffText) return std::nullopt;
  std::string trimmed = platform::system::unicode::trimmingWhitespacesAndNewlines(*percentOffText);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

} // namespace offer
