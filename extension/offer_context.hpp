#pragma once

#include "platform/host/activity.hpp"
#include "state/offer_activity_attributes.hpp"

namespace offer {

using OfferActivityContext = platform::host::ActivityViewContext<OfferActivityAttributes>;

} // namespace offer
