#include "extension/offer_activity_widget.hpp"

#include "extension/display_flag.hpp"
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/toolkit/view.hpp"

#include <functional>
#include <optional>
#include <string>

#include <optional>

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

std::vector<std::pair<std::string, ContentState>>
OfferActivityWidget::previewContentStates(platform::system::Date now) {
  const ContentState shipped = previewContentState(now);
  const auto with = [&](std::string perWeek, std::optional<std::string> percent) {
    ContentState state = shipped;
    state.perWeekText = std::move(perWeek);
    state.percentOffText = std::move(percent);
    return state;
  };
  return {
      {"shipped copy", shipped},
      {"long German", with("4,99 €/Woche", "NUR HEUTE: 50 % RABATT AUF DAS JAHRESABO")},
      {"right to left", with("4.99 $ / أسبوع", "خصم ٥٠٪")},
      {"emoji", with("$4.99/week", "🔥 50% OFF 🎉")},
      {"blank", with("$4.99/week", "   ")},
      {"100% OFF", with("$4.99/week", "100% OFF")},
  };
}

bool OfferActivityWidget::displayFlag(const OfferActivityContext& context) { return offer::displayFlag(context); }

platform::host::ActiveRange OfferActivityWidget::activeRange(const ContentState& state) {
  using Key = ContentState::CodingKeys;
  return {state.startedAt, state.endsAt, stringValue(Key::startedAt), stringValue(Key::endsAt)};
}

} // namespace offer
