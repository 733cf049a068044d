#include "extension/display_flag.hpp"

#include "platform/system/version.hpp"

namespace offer {

namespace sys = platform::system;

bool displayFlag(const OfferActivityContext& context) {
  if (sys::SystemVersion::isAtLeast(platform::host::isStaleAvailableSince) && context.isStale()) return true;
  // Ended from the instant of endsAt itself onward.
  return !(sys::Date::now() < context.state.endsAt);
}

} // namespace offer
