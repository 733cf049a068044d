#pragma once

#include "extension/offer_context.hpp"
#include "platform/host/activity.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "state/offer_activity_attributes.hpp"

#include <string>
#include <utility>
#include <vector>

namespace offer {

// The one activity widget: its body is the configuration for
// OfferActivityAttributes with the lock-screen and island builders.
struct OfferActivityWidget {
  platform::host::ActivityConfiguration<OfferActivityAttributes> body() const;

  // What the host shows when it is given no state: an offer that started at
  // `now` and runs for two hours.
  static ContentState previewContentState(platform::system::Date now);
  // The same offer with the copies a designer checks the layout against
  // beside the shipped one: a long German text, a right-to-left one, emoji,
  // a blank percent and the widest figure.
  static std::vector<std::pair<std::string, ContentState>> previewContentStates(platform::system::Date now);
  // Lets the host report the flag the builders will see.
  static bool displayFlag(const OfferActivityContext& context);
  // Lets the host follow the offer's span: from its start to its end.
  static platform::host::ActiveRange activeRange(const ContentState& state);
};

} // namespace offer
