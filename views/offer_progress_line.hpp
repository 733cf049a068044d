#pragma once

#include "platform/toolkit/view.hpp"
#include "state/offer_activity_attributes.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace offer {

// A 4-point capsule track and, over it, a timer-driven bar in the accent
// colour that empties towards the offer's end. With the display flag set the
// bar is left out and the track stays alone. Reads no clock.
struct OfferProgressLine {
  // Only startedAt and endsAt are read, and only while the bar is shown.
  ContentState state;
  bool isStale = false;

  static constexpr std::string_view name = "OfferProgressLine";
  platform::toolkit::View body() const;
  nlohmann::ordered_json fields() const;
};

} // namespace offer
