#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Whether a rendered picture still matches a reference picture kept beside
// the code that draws it. Text rasterisation moves by a level or two between
// library builds, so "the same" allows a little noise everywhere and a few
// pixels of more, but never a visibly different pixel.
namespace comparison {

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
  // Where they differ most, when asked: of the squares of a grid, the one
  // holding the most differing pixels.
  std::optional<PixelBox> densest;
  // Why a side that is unreadable could not be read: "it is not a PNG
  // picture", "it declares 16000 × 16000 pixels, more than …".
  std::string problem;
  // For a pair of the same size that does not hold, when asked for: the
  // expected picture faded, each differing pixel in a strong magenta.
  std::string diffPng;

  bool holds() const { return outcome == Outcome::holds; }
};

// `drawDiff`: also draw diffPng when the pair differs.
ImageComparison compareImages(std::string_view expectedPng, std::string_view actualPng,
                              const ImageTolerance& tolerance = {}, bool drawDiff = false);

// A picture from elsewhere (a device's screenshot) laid over `expectedPng`
// with its top-left corner `dx`, `dy` pixels from the expected one's: each
// expected pixel is compared with the one laid over it, and one the overlay
// leaves uncovered differs. The sizes need not match. `tile`: the side of
// the squares `densest` is found among; 0, not looked for.
ImageComparison compareOverlaid(std::string_view expectedPng, std::string_view overlayPng, int dx, int dy,
                                const ImageTolerance& tolerance = {}, bool drawDiff = false, int tile = 0);

// "holds", "differs", "sizeMismatch", "expectedUnreadable", "actualUnreadable".
std::string_view name(ImageComparison::Outcome outcome);

// Why a pair does not hold, as a finding would say it: a stable code
// ("compare.differs"), one line naming the pair, and the figures behind it.
struct Failure {
  std::string code;
  std::string message;
  nlohmann::ordered_json figures;
};

// The failure of a pair named `name`, or none when it holds.
std::optional<Failure> failureOf(const std::string& name, const ImageComparison& comparison,
                                 const ImageTolerance& tolerance);
// A picture with no reference to compare with, or a reference with no picture.
Failure missingActual(const std::string& name);
Failure missingExpected(const std::string& name);

// {"outcome", "expectedSize", "actualSize", "worstChannel", "differingPixels",
//  "differingPercent", "changed"}.
nlohmann::ordered_json toJson(const ImageComparison& comparison);

} // namespace comparison
