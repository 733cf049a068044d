#include "extension/dynamic_island_presentation.hpp"

#include "extension/display_flag.hpp"
#include "extension/reopen_url.hpp"
#include "platform/toolkit/empty_view.hpp"

namespace offer {

namespace host = platform::host;
namespace ui = platform::toolkit;

host::DynamicIsland dynamicIslandPresentation(const OfferActivityContext& context) {
  (void)displayFlag(context);
  return host::DynamicIsland([] { return host::DynamicIslandExpandedContent{}; }, [] { return ui::EmptyView(); },
                             [] { return ui::EmptyView(); }, [] { return ui::EmptyView(); })
      .widgetURL(reopenURL());
}

} // namespace offer
