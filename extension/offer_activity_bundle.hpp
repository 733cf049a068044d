#pragma once

#include "extension/offer_activity_widget.hpp"
#include "platform/host/widget_bundle.hpp"

#include <vector>

namespace offer {

struct OfferActivityBundle : platform::host::WidgetBundle<OfferActivityBundle> {
  std::vector<platform::host::AnyWidget> body() const {
    return platform::host::WidgetBundleBuilder::buildBlock(OfferActivityWidget{});
  }
};

// The extension's exported entry: hands the bundle to the host.
int main();

} // namespace offer
