#pragma once

#include "simulator/diagnostic.hpp"

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// Whether a rendered picture still matches a reference picture kept beside
// the code that draws it. Text rasterisation moves by a level or two between
// library builds, so "the same" allows a little noise everywhere and a few
// pixels of more, but never a visibly different pixel.
namespace simulator {

struct ImageTolerance {
  // No channel of any pixel may be further off than this many levels.
  int channel = 24;
  // At most this many per cent of the pixels may be further off than `noise`.
  double maxDifferingPercent = 0.5;
  int noise = 4;
};

struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
};

struct ImageComparison {
  enum class Outcome { holds, differs, sizeMismatch, expectedUnreadable, actualUnreadable };
  Outcome outcome = Outcome::holds;
  int expectedWidth = 0, expectedHeight = 0;
  int actualWidth = 0, actualHeight = 0;
  // The largest difference of any channel of any pixel, in levels.
  int worstChannel = 0;
  // Pixels further off than the tolerance's noise, and their share in per cent.
  std::size_t differingPixels = 0;
  double differingPercent = 0;
  // Around every differing pixel; none when no pixel differs.
  std::optional<PixelBox> changed;
  // For a pair of the same size that does not hold, when asked for: the
  // expected picture faded, each differing pixel in a strong magenta.
  std::string diffPng;

  bool holds() const { return outcome == Outcome::holds; }
};

// `drawDiff`: also draw diffPng when the pair differs.
ImageComparison compareImages(std::string_view expectedPng, std::string_view actualPng,
                              const ImageTolerance& tolerance = {}, bool drawDiff = false);

// "holds", "differs", "sizeMismatch", "expectedUnreadable", "actualUnreadable".
std::string_view name(ImageComparison::Outcome outcome);

// The failure of a pair named `name`, or none when it holds.
std::optional<Diagnostic> comparisonFinding(const std::string& name, const ImageComparison& comparison,
                                            const ImageTolerance& tolerance);
// A picture with no reference to compare with, or a reference with no picture.
Diagnostic missingActual(const std::string& name);
Diagnostic missingExpected(const std::string& name);

// {"outcome", "expectedSize", "actualSize", "worstChannel", "differingPixels",
//  "differingPercent", "changed"}.
nlohmann::ordered_json toJson(const ImageComparison& comparison);

} // namespace simulator
