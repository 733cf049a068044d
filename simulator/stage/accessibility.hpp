#pragma once

#include "simulator/stage/behind.hpp"

#include "platform/toolkit/color.hpp"
#include "platform/toolkit/geometry.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/stage.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a screen reader and a reviewer need of a picture: each text in
// reading order with its size, weight and contrast, and the graphics that
// carry meaning (the progress fill against its track, a filled circle, a
// symbol) with theirs. Contrast is measured against the pixels actually
// drawn behind each, with the system's tints and dimming, as WCAG 2.x
// defines it (rules::textContrast and its siblings).
namespace simulator {

struct AccessibleElement {
  enum class Kind { text, graphic } kind = Kind::text;
  Presentation presentation = Presentation::lockScreen;
  // The text as shown; for a graphic, what it is ("progress", "circle", a
  // symbol's name).
  std::string text;
  bool live = false; // a countdown, whose digits change as the clock runs
  // As seen: a text's size and weight at the scale the surface shows it.
  double size = 0;
  bool bold = false;
  // In the picture's points.
  platform::toolkit::Rect frame = {};
  platform::toolkit::Color foreground = {};
  platform::toolkit::Color background = {};
  double contrast = 1;
  double required = 1;
};

struct Accessibility {
  std::vector<AccessibleElement> elements;
  // a11y.contrast (warning) and a11y.smallText (note).
  Diagnostics diagnostics;
};

// Reads a laid-out picture; `surface` names it in messages ("lock-screen").
// What is behind its texts is taken from `cache` where a picture drawn the
// same way was read before.
Accessibility accessibilityOf(const Stage& stage, std::string_view surface, BehindCache* cache = nullptr);

// {"kind", "text", "size", "bold", "frame", "foreground", "background",
// "contrast", "required"}; colours as "#rrggbb".
nlohmann::ordered_json toJson(const AccessibleElement& element);

// "#1a2b3c", the opaque colour in 8-bit sRGB.
std::string hexColor(platform::toolkit::Color color);

} // namespace simulator
