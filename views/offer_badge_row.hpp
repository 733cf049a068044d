#pragma once

#include "platform/toolkit/view.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace offer {

// The percent-off pill followed by the "LIMITED TIME" label. The pill is left
// out when the percent text is absent or blank; the label is always there.
struct OfferBadgeRow {
  // Exactly as the state holds it, untrimmed: the row trims it itself.
  std::optional<std::string> percentOffText;
  // The island's smaller metrics instead of the lock screen's.
  bool compact = false;

  static constexpr std::string_view name = "OfferBadgeRow";
  platform::toolkit::View body() const;
  nlohmann::ordered_json fields() const;
};

} // namespace offer
