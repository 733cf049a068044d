#pragma once

#include "platform/system/url.hpp"

namespace offer {

// The tap target of every presentation, "velmorant://offer/reopen". Made once,
// on first use, and shared for the life of the process.
const platform::system::URL& reopenURL();

// Whether the URL has been made yet.
bool reopenURLMade();

} // namespace offer
