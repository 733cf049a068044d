#include "extension/offer_activity_widget.hpp"

#include "extension/display_flag.hpp"
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/toolkit/view.hpp"

#include <functional>
#include <optional>
#include <string>

namespace offer {

platform::host::ActivityConfiguration<OfferActivityAttributes> OfferActivityWidget::body() const {
  return {lockScreenPresentation, dynamicIslandPresentation};
}

ContentState OfferActivityWidget::previewContentState(platform::system::Date now) {
  return ContentState{.startedAt = now,
                      .endsAt = now.addingTimeInterval(2 * 3600),
                      .perWeekText = "$4.99/week",
                      .percentOffText = "50% OFF"};
}

bool OfferActivityWidget::displayFlag(const OfferActivityContext& context) { return offer::displayFlag(context); }

platform::host::ActiveRange OfferActivityWidget::activeRange(const ContentState& state) {
  using Key = ContentState::CodingKeys;
  return {state.startedAt, state.endsAt, stringValue(Key::startedAt), stringValue(Key::endsAt)};
}

} // namespace offer
