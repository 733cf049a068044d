#include "platform/toolkit/color_math.hpp"

#include <algorithm>
#include <cmath>

namespace platform::toolkit {

namespace {

// The non-separable blend modes' luminosity, with the weights the PDF
// blend modes (and Cairo's) use: not the WCAG luminance.
double lum(Color c) { return 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue; }

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

Color composited(Color top, Color bottom) {
  const double a = std::clamp(top.alpha, 0.0, 1.0);
  return Color{top.red * a + bottom.red * (1 - a), top.green * a + bottom.green * (1 - a),
               top.blue * a + bottom.blue * (1 - a), 1};
}

Color blended(Color backdrop, Color source, BlendMode mode) {
  Color mixed = source;
  switch (mode) {
  case BlendMode::normal: break;
  case BlendMode::multiply:
    mixed = Color{backdrop.red * source.red, backdrop.green * source.green, backdrop.blue * source.blue, source.alpha};
    break;
  case BlendMode::greyscale: {
    const double l = lum(backdrop);
    mixed = Color{l, l, l, source.alpha};
    break;
  }
  }
  return composited(mixed, backdrop);
}

double relativeLuminance(Color c) {
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrastRatio(Color a, Color b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace platform::toolkit
