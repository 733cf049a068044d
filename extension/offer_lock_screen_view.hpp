#pragma once

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/hstack.hpp"
#include "platform/toolkit/spacer.hpp"
#include "platform/toolkit/view.hpp"
#include "platform/toolkit/vstack.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views/offer_badge_row.hpp"
#include "views/offer_message_row.hpp"
#include "views/offer_progress_line.hpp"
#include "views/offer_time_capsule.hpp"
#include "views/state_fields.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace offer {

// The lock-screen layout: the badge and the countdown capsule on one line,
// the message row, then the progress line. The backdrop, the system buttons'
// colour and the tap target are the builder's, not the view's.
struct OfferLockScreenView {
  ContentState state;
  bool isStale = false;

  static constexpr std::string_view name = "OfferLockScreenView";

  platform::toolkit::View body() const {
    namespace ui = platform::toolkit;
    return ui::VStack(ui::HorizontalAlignment::leading, 12,
                      {
                          ui::HStack(ui::VerticalAlignment::center, 8,
                                     {
                                         // The badge never shows the ended form, so it takes no flag.
                                         OfferBadgeRow{.percentOffText = state.percentOffText, .compact = false},
                                         ui::Spacer(6),
                                         OfferTimeCapsule{.state = state, .isStale = isStale, .size = 14},
                                     }),
                          OfferMessageRow{.state = state,
                                          .isStale = isStale,
                                          .titleSize = 20,
                                          .titleLines = 2,
                                          .subtitleSize = 14.5,
                                          .circle = 34,
                                          .titleShrinks = false},
                          OfferProgressLine{.state = state, .isStale = isStale},
                      })
        .padding(ui::EdgeSet::horizontal(), 16)
        .padding(ui::EdgeSet::top, 15)
        .padding(ui::EdgeSet::bottom, 16);
  }

  nlohmann::ordered_json fields() const { return {{"state", stateFields(state)}, {"isStale", isStale}}; }
};

} // namespace offer
