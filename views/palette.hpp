#pragma once

#include "platform/toolkit/color.hpp"

namespace offer {

// The five shared colours. Each is made once, on first use, under its own
// one-time guard: using one makes no other.
platform::toolkit::Color offerBackground();
platform::toolkit::Color offerAccent();
platform::toolkit::Color offerCapsuleFill();
platform::toolkit::Color offerSecondaryText();
platform::toolkit::Color offerTrack();

// Which colours have been made so far, for tests of the lazy guards.
struct PaletteMade {
  bool background, accent, capsuleFill, secondaryText, track;
};
PaletteMade paletteMade();

} // namespace offer
