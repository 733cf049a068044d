#include "extension/display_flag.hpp"

#include "platform/host/activity.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "state/offer_activity_attributes.hpp"

#include <compare>

namespace offer {

namespace sys = platform::system;

bool displayFlag(const OfferActivityContext& context) {
  if (sys::SystemVersion::isAtLeast(platform::host::isStaleAvailableSince) && context.isStale()) return true;
  // Ended from the instant of endsAt itself onward.
  return !(sys::Date::now() < context.state.endsAt);
}

} // namespace offer
