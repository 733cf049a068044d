#pragma once

#include "extension/offer_context.hpp"

namespace offer {

// Whether the views show their ended form: the host marks the content stale
// (from 16.2), or the offer's end has come. A snapshot taken when a builder
// runs; each builder takes it once and hands it to every component.
//
// Every component takes this flag as its field `isStale`, the name the
// components' interface gives it; it means "show the ended form", of which
// the host's stale mark (`context.isStale()`, the simulator's `staleMark`) is
// only one cause.
bool displayFlag(const OfferActivityContext& context);

} // namespace offer
