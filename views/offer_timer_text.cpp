#include "views/offer_timer_text.hpp"

#include "platform/system/date.hpp"
#include "platform/system/format.hpp"
#include "platform/system/numeric.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/text.hpp"
#include "views/countdown_range.hpp"
#include "views/state_fields.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

namespace offer {

using namespace platform::toolkit;
namespace sys = platform::system;

std::string clockText(double seconds) { return sys::clockString(sys::saturatingInt64(std::ceil(seconds))); }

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
