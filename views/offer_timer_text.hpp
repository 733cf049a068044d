#pragma once

#include "platform/toolkit/font.hpp"
#include "platform/toolkit/view.hpp"
#include "state/offer_activity_attributes.hpp"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace offer {

// The clock string for a number of seconds, rounded up to whole seconds:
// "m:ss" below an hour, "h:mm:ss" from an hour on, hours never wrapped
// (90000 reads "25:00:00"); anything below zero reads "0:00".
// Inputs outside what a 64-bit count of seconds holds are given a defined
// result rather than undefined behaviour: NaN and -infinity read "0:00", like
// any negative input; +infinity and every value whose ceiling is 2^63 or more
// are clamped to INT64_MAX seconds.
std::string clockText(double seconds);

// The live countdown to the offer's end, or a frozen 0:00 once the display
// flag is set. Its box is that of a hidden "00:00:00" or "00:00" in `font`,
// chosen by whether an hour was left when it was built, so its width does not
// follow the digits shown. The caller gives the colour.
struct OfferTimerText {
  // Only startedAt and endsAt are read.
  ContentState state;
  bool isStale = false;
  platform::toolkit::Font font;

  static constexpr std::string_view name = "OfferTimerText";
  // Reads the clock once.
  platform::toolkit::View body() const;
  nlohmann::ordered_json fields() const;
};

} // namespace offer
