#include "simulator/life/build_context.hpp"
#include "platform/system/url.hpp"

#include <functional>

namespace simulator {

namespace sys = platform::system;

std::optional<bool> displayFlagAt(const platform::host::DecodedActivity& activity, const BuildContext& context) {
  if (!activity.displayFlag) return std::nullopt;
  const sys::ScopedClock clock(context.builtAt);
  const sys::ScopedSystemVersion version(context.systemVersion);
  return activity.displayFlag(context.staleMark);
}

} // namespace simulator
