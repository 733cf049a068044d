#pragma once

#include "platform/toolkit/view.hpp"
#include "state/offer_activity_attributes.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace offer {

// The countdown pill: a clock symbol and the timer text, in white, on a
// capsule of offerCapsuleFill. The display flag only reaches the timer text.
struct OfferTimeCapsule {
  ContentState state;
  bool isStale = false;
  // The timer's font size; the symbol is set 2 points smaller.
  double size = 0;

  static constexpr std::string_view name = "OfferTimeCapsule";
  platform::toolkit::View body() const;
  nlohmann::ordered_json fields() const;
};

} // namespace offer
