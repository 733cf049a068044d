/*
 * Supplies the palette from lazy slots: each getter hands its slot a maker to run on first use,
 * and paletteMade reports on those same slots.
 */
#include "views/palette.hpp"

#include "platform/system/once.hpp"

namespace offer {

namespace sys = platform::system;
using platform::toolkit::Color;

namespace {
// Channels are exact k/255 quotients; opacities are applied as modifiers.
constexpr double level(int k) { return k / 255.0; }

// Internal linkage leaves the getters below as the only code that can fill these slots.
sys::Once<Color> background, accent, capsuleFill, secondaryText, track;
} // namespace

Color offerBackground() {
  return background.get([] { return Color::sRGB(level(16), level(17), level(21), 1).opacity(0.94); });
}
Color offerAccent() {
  return accent.get([] { return Color::sRGB(level(47), level(123), level(255), 1); });
}
Color offerCapsuleFill() {
  return capsuleFill.get([] { return Color::white().opacity(0.12); });
}
Color offerSecondaryText() {
  return secondaryText.get([] { return Color::sRGB(level(154), level(155), level(163), 1); });
}
Color offerTrack() {
  return track.get([] { return Color::white().opacity(0.14); });
}

PaletteMade paletteMade() {
  // Initialised by position, so this order must match the fields of PaletteMade; all are bool, and
  // a swap would still compile.
  return PaletteMade{background.made(), accent.made(), capsuleFill.made(), secondaryText.made(), track.made()};
}

} // namespace offer
