#pragma once

#include "platform/toolkit/color.hpp"

// What colours become when painted: composited over what is behind them, or
// blended into it, with the same formulas the drawing backends use, so a
// reader of a picture's colours can compute them without reading pixels
// back. And how far apart two colours read, as the accessibility guidelines
// measure it.
namespace platform::toolkit {

// How a fill combines with what is already drawn. `multiply` darkens by the
// source channel by channel; `greyscale` keeps only the backdrop's
// luminosity, whatever the source's colour (its opacity still mixes).
enum class BlendMode { normal, multiply, greyscale };

// `top` painted over an opaque `bottom`.
Color composited(Color top, Color bottom);

// `source` painted with `mode` over an opaque `backdrop`.
Color blended(Color backdrop, Color source, BlendMode mode);

// WCAG 2.x relative luminance of an opaque sRGB colour, in [0, 1].
double relativeLuminance(Color color);

// WCAG 2.x contrast ratio of two opaque colours, in [1, 21].
double contrastRatio(Color a, Color b);

} // namespace platform::toolkit
