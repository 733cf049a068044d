#pragma once

#include "extension/offer_context.hpp"
#include "platform/toolkit/view.hpp"

namespace offer {

// The activity configuration's content builder: the lock-screen view wrapped
// in the host's background tint, system action colour and tap URL.
platform::toolkit::View lockScreenPresentation(const OfferActivityContext& context);

} // namespace offer
