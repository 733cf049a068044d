#include "extension/lock_screen_presentation.hpp"

#include "extension/display_flag.hpp"
#include "extension/offer_lock_screen_view.hpp"
#include "extension/reopen_url.hpp"
#include "views/palette.hpp"

namespace offer {

namespace ui = platform::toolkit;

ui::View lockScreenPresentation(const OfferActivityContext& context) {
  const ContentState state = context.state;
  // Taken once, so every component of this view agrees on the form it shows.
  const bool isStale = displayFlag(context);
  return ui::View(OfferLockScreenView{.state = state, .isStale = isStale})
      .activityBackgroundTint(offerBackground())
      .activitySystemActionForegroundColor(ui::Color::white())
      .widgetURL(reopenURL());
}

} // namespace offer
