#pragma once

#include "extension/offer_context.hpp"
#include "platform/host/activity.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "state/offer_activity_attributes.hpp"

namespace offer {

// The one activity widget: its body is the configuration for
// OfferActivityAttributes with the lock-screen and island builders.
struct OfferActivityWidget {
  platform::host::ActivityConfiguration<OfferActivityAttributes> body() const;

  // What the host shows when it is given no state: an offer that started at
  // `now` and runs for two hours.
  static ContentState previewContentState(platform::system::Date now);
  // Lets the host report the flag the builders will see.
  static bool displayFlag(const OfferActivityContext& context);
  // Lets the host follow the offer's span: from its start to its end.
  static platform::host::ActiveRange activeRange(const ContentState& state);
};

} // namespace offer
