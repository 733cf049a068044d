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
  int left = expected->width, top = expected->height, right = -1, bottom = -1;
  for (int y = 0; y < expected->height; ++y) {
    for (int x = 0; x < expected->width; ++x) {
      const int difference = channelDifference(expected->at(x, y), actual->at(x, y));
      out.worstChannel = std::max(out.worstChannel, difference);
      if (difference <= tolerance.noise) continue;
      ++out.differingPixels;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  const double total = static_cast<double>(expected->pixels.size());
  out.differingPercent = total > 0 ? 100.0 * static_cast<double>(out.differingPixels) / total : 0;
  if (right >= 0) out.changed = PixelBox{.x = left, .y = top, .width = right - left + 1, .height = bottom - top + 1};
  const bool holds = out.worstChannel <= tolerance.channel && out.differingPercent <= tolerance.maxDifferingPercent;
  out.outcome = holds ? Outcome::holds : Outcome::differs;
  if (!holds && drawDiff) {
    ui::Raster diff{expected->width, expected->height, {}};
    diff.pixels.reserve(expected->pixels.size());
    for (std::size_t i = 0; i < expected->pixels.size(); ++i) {
      const bool differs = channelDifference(expected->pixels[i], actual->pixels[i]) > tolerance.noise;
      diff.pixels.push_back(differs ? marked : faded(expected->pixels[i]));
    }
    out.diffPng = ui::encodePng(diff);
  }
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
  return Json{{"outcome", name(c.outcome)},
              {"expectedSize", {c.expectedWidth, c.expectedHeight}},
              {"actualSize", {c.actualWidth, c.actualHeight}},
              {"worstChannel", c.worstChannel},
              {"differingPixels", c.differingPixels},
              {"differingPercent", c.differingPercent},
              {"changed", box(c.changed)},
              {"problem", c.problem.empty() ? Json(nullptr) : Json(c.problem)}};
}

} // namespace comparison
