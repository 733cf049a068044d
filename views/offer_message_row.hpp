#pragma once

#include "platform/toolkit/view.hpp"
#include "state/offer_activity_attributes.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace offer {

// The headline and the fixed subline beside the chevron circle. Only the
// display flag changes it (the headline reads "Offer ended"); it shows no text
// of the state. The sizes differ between the lock screen and the island, so
// every caller gives them all.
struct OfferMessageRow {
  // Handed over by every caller, though the tree reads none of its fields.
  ContentState state;
  bool isStale = false;
  double titleSize = 0;
  std::int64_t titleLines = 1;
  double subtitleSize = 0;
  // The chevron circle's diameter; the chevron's size follows from it.
  double circle = 0;
  // Whether the headline may shrink to 85 % before it is cut.
  bool titleShrinks = false;

  static constexpr std::string_view name = "OfferMessageRow";
  platform::toolkit::View body() const;
  nlohmann::ordered_json fields() const;
};

} // namespace offer
