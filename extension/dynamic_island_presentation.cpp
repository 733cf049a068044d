#include "extension/dynamic_island_presentation.hpp"

#include "extension/display_flag.hpp"
#include "extension/reopen_url.hpp"
#include "platform/host/activity_modifiers.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/view.hpp"
#include "platform/toolkit/vstack.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views/offer_badge_row.hpp"
#include "views/offer_message_row.hpp"
#include "views/offer_progress_line.hpp"
#include "views/offer_short_percent.hpp"
#include "views/offer_time_capsule.hpp"
#include "views/offer_timer_text.hpp"
#include "views/palette.hpp"

#include <string>

namespace offer {

namespace host = platform::host;
namespace ui = platform::toolkit;
using Position = host::DynamicIslandExpandedRegionPosition;

host::DynamicIsland dynamicIslandPresentation(const OfferActivityContext& context) {
  const ContentState state = context.state;
  // Taken once per island. The presentation builders keep this value rather
  // than the context: the host may run them long after this call, and all
  // four must show the same form.
  const bool isStale = displayFlag(context);

  auto expanded = [state, isStale] {
    return host::DynamicIslandExpandedContent{
        {Position::leading, 0,
         ui::View(OfferBadgeRow{.percentOffText = state.percentOffText, .compact = true})
             .padding(ui::EdgeSet::leading, 6)
             .padding(ui::EdgeSet::top, 4)},
        {Position::trailing, 0,
         ui::View(OfferTimeCapsule{.state = state, .isStale = isStale, .size = 13})
             .padding(ui::EdgeSet::trailing, 6)
             .padding(ui::EdgeSet::top, 2)},
        {Position::bottom, 0,
         ui::VStack(ui::HorizontalAlignment::leading, 8,
                    {
                        OfferMessageRow{.state = state,
                                        .isStale = isStale,
                                        .titleSize = 16,
                                        .titleLines = 1,
                                        .subtitleSize = 13,
                                        .circle = 28,
                                        .titleShrinks = true},
                        OfferProgressLine{.state = state, .isStale = isStale},
                    })
             .padding(ui::EdgeSet::horizontal(), 6)
             .padding(ui::EdgeSet::top, 4)},
    };
  };
  auto compactLeading = [state] {
    return ui::View(OfferShortPercent{.percentOffText = state.percentOffText, .size = 14})
        .padding(ui::EdgeSet::leading, 2);
  };
  auto compactTrailing = [state, isStale] {
    return ui::View(OfferTimerText{.state = state,
                                   .isStale = isStale,
                                   .font = ui::Font::system(14, ui::FontWeight::bold).monospacedDigits()})
        .foregroundColor(ui::Color::white());
  };
  auto minimal = [state] { return ui::View(OfferShortPercent{.percentOffText = state.percentOffText, .size = 12}); };

  return host::DynamicIsland(expanded, compactLeading, compactTrailing, minimal)
      .widgetURL(reopenURL())
      .keylineTint(offerAccent());
}

} // namespace offer
