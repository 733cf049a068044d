#include "comparison/image_compare.hpp"

#include "platform/toolkit/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace comparison {

namespace ui = platform::toolkit;
using Outcome = ImageComparison::Outcome;

namespace {

int channelDifference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int x = static_cast<int>((a >> shift) & 0xffu);
    const int y = static_cast<int>((b >> shift) & 0xffu);
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

// The reference composited on white and faded to a pale grey, so that the
// marked pixels are the only strong colour and the layout stays readable.
std::uint32_t faded(std::uint32_t premultiplied) {
  const auto alpha = static_cast<int>(premultiplied >> 24);
  auto over = [&](int shift) { return static_cast<int>((premultiplied >> shift) & 0xffu) + (255 - alpha); };
  const int grey = (over(16) * 3 + over(8) * 6 + over(0)) / 10;
  const auto level = static_cast<std::uint32_t>(255 - (255 - grey) / 4);
  return 0xff000000u | level << 16 | level << 8 | level;
}

constexpr std::uint32_t marked = 0xffff00ffu;

std::string size(int width, int height) { return std::to_string(width) + "×" + std::to_string(height); }

// Two decimals: a golden's whole allowance is half a per cent.
std::string share(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", percent);
  return text;
}

// Two pictures of the same size, pixel by pixel, into `out`.
void compareRasters(const ui::Raster& expected, const ui::Raster& actual, const ImageTolerance& tolerance,
                    bool drawDiff, int tile, ImageComparison& out) {
  int left = expected.width, top = expected.height, right = -1, bottom = -1;
  const int columns = tile > 0 ? (expected.width + tile - 1) / tile : 0;
  const int rows = tile > 0 ? (expected.height + tile - 1) / tile : 0;
  std::vector<std::size_t> perTile(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const int difference = channelDifference(expected.at(x, y), actual.at(x, y));
      out.worstChannel = std::max(out.worstChannel, difference);
      if (difference <= tolerance.noise) continue;
      ++out.differingPixels;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      if (tile > 0)
        ++perTile[static_cast<std::size_t>(y / tile) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(x / tile)];
    }
  }
  const double total = static_cast<double>(expected.pixels.size());
  out.differingPercent = total > 0 ? 100.0 * static_cast<double>(out.differingPixels) / total : 0;
  if (right >= 0) out.changed = PixelBox{.x = left, .y = top, .width = right - left + 1, .height = bottom - top + 1};
  if (tile > 0 && out.differingPixels > 0) {
    const auto most = std::max_element(perTile.begin(), perTile.end()) - perTile.begin();
    const int x = static_cast<int>(most % columns) * tile, y = static_cast<int>(most / columns) * tile;
    out.densest = PixelBox{
        .x = x, .y = y, .width = std::min(tile, expected.width - x), .height = std::min(tile, expected.height - y)};
  }
  const bool holds = out.worstChannel <= tolerance.channel && out.differingPercent <= tolerance.maxDifferingPercent;
  out.outcome = holds ? Outcome::holds : Outcome::differs;
  if (!holds && drawDiff) {
    ui::Raster diff{expected.width, expected.height, {}};
    diff.pixels.reserve(expected.pixels.size());
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
      const bool differs = channelDifference(expected.pixels[i], actual.pixels[i]) > tolerance.noise;
      diff.pixels.push_back(differs ? marked : faded(expected.pixels[i]));
    }
    out.diffPng = ui::encodePng(diff);
  }
}

} // namespace

ImageComparison compareImages(std::string_view expectedPng, std::string_view actualPng, const ImageTolerance& tolerance,
                              bool drawDiff) {
  ImageComparison out;
  // Sizes come from the headers, so two pictures of different sizes are told
  // apart without decoding either, and a huge one is never decoded.
  const auto expectedSize = ui::pngSize(expectedPng), actualSize = ui::pngSize(actualPng);
  const auto clamp = [](std::int64_t n) { return static_cast<int>(std::min<std::int64_t>(n, 0x7fffffff)); };
  if (expectedSize) {
    out.expectedWidth = clamp(expectedSize->width);
    out.expectedHeight = clamp(expectedSize->height);
  }
  if (actualSize) {
    out.actualWidth = clamp(actualSize->width);
    out.actualHeight = clamp(actualSize->height);
  }
  if (expectedSize && actualSize &&
      (expectedSize->width != actualSize->width || expectedSize->height != actualSize->height)) {
    out.outcome = Outcome::sizeMismatch;
    return out;
  }
  ui::PngDecoding expectedReading = ui::decodePngChecked(expectedPng);
  if (!expectedReading.raster) {
    out.outcome = Outcome::expectedUnreadable;
    out.problem = std::move(expectedReading.problem);
    return out;
  }
  const std::optional<ui::Raster> expected = std::move(expectedReading.raster);
  ui::PngDecoding actualReading = ui::decodePngChecked(actualPng);
  if (!actualReading.raster) {
    out.outcome = Outcome::actualUnreadable;
    out.problem = std::move(actualReading.problem);
    return out;
  }
  const std::optional<ui::Raster> actual = std::move(actualReading.raster);
  compareRasters(*expected, *actual, tolerance, drawDiff, 0, out);
  return out;
}

ImageComparison compareOverlaid(std::string_view expectedPng, std::string_view overlayPng, int dx, int dy,
                                const ImageTolerance& tolerance, bool drawDiff, int tile) {
  ImageComparison out;
  const auto clamp = [](std::int64_t n) { return static_cast<int>(std::min<std::int64_t>(n, 0x7fffffff)); };
  if (const auto size = ui::pngSize(expectedPng)) {
    out.expectedWidth = clamp(size->width);
    out.expectedHeight = clamp(size->height);
  }
  if (const auto size = ui::pngSize(overlayPng)) {
    out.actualWidth = clamp(size->width);
    out.actualHeight = clamp(size->height);
  }
  ui::PngDecoding expectedReading = ui::decodePngChecked(expectedPng);
  if (!expectedReading.raster) {
    out.outcome = Outcome::expectedUnreadable;
    out.problem = std::move(expectedReading.problem);
    return out;
  }
  ui::PngDecoding overlayReading = ui::decodePngChecked(overlayPng);
  if (!overlayReading.raster) {
    out.outcome = Outcome::actualUnreadable;
    out.problem = std::move(overlayReading.problem);
    return out;
  }
  const ui::Raster& expected = *expectedReading.raster;
  const ui::Raster& overlay = *overlayReading.raster;
  // The overlay as it lies over the expected picture; transparent where it
  // does not reach.
  ui::Raster laid{expected.width, expected.height,
                  std::vector<std::uint32_t>(
                      static_cast<std::size_t>(expected.width) * static_cast<std::size_t>(expected.height), 0u)};
  for (int y = 0; y < expected.height; ++y) {
    const std::int64_t from = static_cast<std::int64_t>(y) - dy;
    if (from < 0 || from >= overlay.height) continue;
    for (int x = 0; x < expected.width; ++x) {
      const std::int64_t column = static_cast<std::int64_t>(x) - dx;
      if (column < 0 || column >= overlay.width) continue;
      laid.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(expected.width) +
                  static_cast<std::size_t>(x)] = overlay.at(static_cast<int>(column), static_cast<int>(from));
    }
  }
  compareRasters(expected, laid, tolerance, drawDiff, tile, out);
  return out;
}

std::string_view name(Outcome outcome) {
  switch (outcome) {
  case Outcome::holds: return "holds";
  case Outcome::differs: return "differs";
  case Outcome::sizeMismatch: return "sizeMismatch";
  case Outcome::expectedUnreadable: return "expectedUnreadable";
  case Outcome::actualUnreadable: return "actualUnreadable";
  }
  return "differs";
}

std::optional<Failure> failureOf(const std::string& name, const ImageComparison& c, const ImageTolerance& tolerance) {
  auto failure = [&](const char* code, std::string message) {
    return Failure{code, name + ": " + std::move(message), toJson(c)};
  };
  switch (c.outcome) {
  case Outcome::holds: return std::nullopt;
  case Outcome::expectedUnreadable:
    return failure("compare.unreadable", "the expected file cannot be compared: " + c.problem);
  case Outcome::actualUnreadable:
    return failure("compare.unreadable", "the actual file cannot be compared: " + c.problem);
  case Outcome::sizeMismatch:
    return failure("compare.sizeMismatch", "the picture is " + size(c.actualWidth, c.actualHeight) +
                                               " pixels, the expected one " + size(c.expectedWidth, c.expectedHeight));
  case Outcome::differs: break;
  }
  std::string message = share(c.differingPercent) + " of the pixels are more than " + std::to_string(tolerance.noise) +
                        " levels off (at most " + share(tolerance.maxDifferingPercent) +
                        " may be), the worst channel by " + std::to_string(c.worstChannel) + " levels (at most " +
                        std::to_string(tolerance.channel) + ")";
  if (c.changed) {
    message += "; the change lies within " + size(c.changed->width, c.changed->height) + " pixels at " +
               std::to_string(c.changed->x) + "," + std::to_string(c.changed->y);
  }
  return failure("compare.differs", message);
}

Failure missingActual(const std::string& name) {
  return Failure{"compare.missing", name + ": expected, but there is no such picture to compare", {{"name", name}}};
}

Failure missingExpected(const std::string& name) {
  return Failure{"compare.extra", name + ": there is no expected picture of that name", {{"name", name}}};
}

nlohmann::ordered_json toJson(const ImageComparison& c) {
  using Json = nlohmann::ordered_json;
  auto box = [](const std::optional<PixelBox>& b) {
    return b ? Json{{"x", b->x}, {"y", b->y}, {"width", b->width}, {"height", b->height}} : Json(nullptr);
  };
  Json out{{"outcome", name(c.outcome)},
           {"expectedSize", {c.expectedWidth, c.expectedHeight}},
           {"actualSize", {c.actualWidth, c.actualHeight}},
           {"worstChannel", c.worstChannel},
           {"differingPixels", c.differingPixels},
           {"differingPercent", c.differingPercent},
           {"changed", box(c.changed)},
           {"problem", c.problem.empty() ? Json(nullptr) : Json(c.problem)}};
  // Only where asked for: the command line's answers stay as documented.
  if (c.densest) out["densest"] = box(c.densest);
  return out;
}

} // namespace comparison
