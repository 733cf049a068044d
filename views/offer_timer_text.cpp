#include "views/offer_timer_text.hpp"

#include "platform/system/date.hpp"
#include "platform/system/format.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/text.hpp"
#include "views/countdown_range.hpp"
#include "views/state_fields.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace offer {

using namespace platform::toolkit;
namespace sys = platform::system;

std::string clockText(double seconds) {
  const double whole = std::ceil(seconds);
  // 2^63 is the first double a 64-bit signed integer cannot hold; converting
  // it, infinity or NaN would be undefined, so those are settled first.
  constexpr double int64Limit = 9223372036854775808.0;
  std::int64_t s = 0;
  if (std::isnan(whole) || whole <= 0) {
    s = 0;
  } else if (whole >= int64Limit) {
    s = std::numeric_limits<std::int64_t>::max();
  } else {
    s = static_cast<std::int64_t>(whole);
  }
  if (s >= 3600) return sys::formatIntegers("%d:%02d:%02d", {s / 3600, (s % 3600) / 60, s % 60});
  return sys::formatIntegers("%d:%02d", {s / 60, s % 60});
}

View OfferTimerText::body() const {
  const double secondsLeft = state.endsAt.timeIntervalSince(sys::Date::now());
  const char* sizing = secondsLeft >= 3600 ? "00:00:00" : "00:00";
  const View shown = isStale ? View(Text(clockText(0)).font(font))
                             : Text(countdownRange(state), std::nullopt, true, true)
                                   .font(font)
                                   .multilineTextAlignment(TextAlignment::trailing);
  return Text(sizing).font(font).hidden().overlay(Alignment::trailing(), shown);
}

nlohmann::ordered_json OfferTimerText::fields() const {
  return {{"state", stateFields(state)}, {"isStale", isStale}, {"font", toJson(font)}};
}

} // namespace offer
