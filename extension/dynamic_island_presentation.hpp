#pragma once

#include "extension/offer_context.hpp"
#include "platform/host/dynamic_island.hpp"

namespace offer {

// The activity configuration's island builder.
platform::host::DynamicIsland dynamicIslandPresentation(const OfferActivityContext& context);

} // namespace offer
