#include "extension/lock_screen_presentation.hpp"

#include "extension/display_flag.hpp"
#include "extension/reopen_url.hpp"
#include "platform/toolkit/empty_view.hpp"

namespace offer {

platform::toolkit::View lockScreenPresentation(const OfferActivityContext& context) {
  (void)displayFlag(context);
  return platform::toolkit::EmptyView().widgetURL(reopenURL());
}

} // namespace offer
