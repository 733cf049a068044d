#include "extension/lock_screen_presentation.hpp"

#include "extension/display_flag.hpp"
#include "extension/offer_lock_screen_view.hpp"
#include "extension/reopen_url.hpp"
#include "platform/host/activity_modifiers.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views/palette.hpp"

namespace offer {

namespace host = platform::host;
namespace ui = platform::toolkit;

ui::View lockScreenPresentation(const OfferActivityContext& context) {
  const ContentState state = context.state;
  // Taken once, so every component of this view agrees on the form it shows.
  const bool isStale = displayFlag(context);
  return ui::View(OfferLockScreenView{.state = state, .isStale = isStale})
      .modifier(host::ActivityBackgroundTint(offerBackground()))
      .modifier(host::ActivitySystemActionForegroundColor(ui::Color::white()))
      .modifier(host::WidgetURL(reopenURL()));
}

} // namespace offer
