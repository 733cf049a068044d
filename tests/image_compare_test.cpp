// The golden comparison rule on small synthetic pictures, where each case
// moves exactly the pixels that decide it.
#include "comparison/image_compare.hpp"
#include "platform/toolkit/raster.hpp"

#include <algorithm>
#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

namespace ui = platform::toolkit;
namespace sim = comparison;
using Outcome = comparison::ImageComparison::Outcome;

constexpr std::uint32_t grey = 0xff808080u;

// 100×100 pixels: one pixel is 0.01 % of the picture.
ui::Raster flat(int width = 100, int height = 100) {
  return ui::Raster{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), grey)};
}

ui::Raster shifted(ui::Raster raster, int pixels, int levels) {
  for (int i = 0; i < pixels; ++i) {
    auto& p = raster.pixels[static_cast<std::size_t>(i) * 7 % raster.pixels.size()];
    p = (p & 0xff00ff00u) | (static_cast<std::uint32_t>(0x80 + levels) << 16) | 0x80u;
  }
  return raster;
}

TEST(ImageComparison, HoldsUnderTheGoldenRuleAndFailsJustPastEitherLimit) {
  struct Case {
    const char* name;
    int pixels;
    int levels;
    Outcome outcome;
    double differingPercent;
  };
  const Case cases[] = {
      {"identical", 0, 0, Outcome::holds, 0},
      {"every pixel off by the noise level", 10000, 4, Outcome::holds, 0},
      {"one pixel at the channel limit", 1, 24, Outcome::holds, 0.01},
      {"one pixel past the channel limit", 1, 25, Outcome::differs, 0.01},
      {"half a per cent of pixels over the noise", 50, 10, Outcome::holds, 0.5},
      {"one pixel more", 51, 10, Outcome::differs, 0.51},
  };
  const std::string expected = ui::encodePng(flat());
  for (const Case& c : cases) {
    const comparison::ImageComparison r =
        comparison::compareImages(expected, ui::encodePng(shifted(flat(), c.pixels, c.levels)));
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_NEAR(r.differingPercent, c.differingPercent, 1e-9) << c.name;
    EXPECT_EQ(r.worstChannel, c.levels) << c.name;
    EXPECT_EQ(r.holds(), !comparison::failureOf(c.name, r, {}).has_value()) << c.name;
  }
}

TEST(ImageComparison, TheToleranceIsTheCallersToSet) {
  const std::string expected = ui::encodePng(flat());
  const std::string actual = ui::encodePng(shifted(flat(), 200, 30)); // 2 %, 30 levels
  EXPECT_FALSE(comparison::compareImages(expected, actual).holds());
  EXPECT_TRUE(comparison::compareImages(expected, actual, {.channel = 30, .maxDifferingPercent = 2}).holds());
  EXPECT_FALSE(comparison::compareImages(expected, actual, {.channel = 29, .maxDifferingPercent = 2}).holds());
  EXPECT_FALSE(comparison::compareImages(expected, actual, {.channel = 30, .maxDifferingPercent = 1.99}).holds());
}

TEST(ImageComparison, BoxesTheChangeAndDrawsItOverTheFadedReference) {
  ui::Raster actual = flat(20, 10);
  actual.pixels[5 * 20 + 3] = 0xffff0000u;
  actual.pixels[2 * 20 + 10] = 0xff000000u;
  actual.pixels[8 * 20 + 15] = grey + 0x030303u; // noise: outside the box
  const comparison::ImageComparison r =
      comparison::compareImages(ui::encodePng(flat(20, 10)), ui::encodePng(actual), {}, true);
  ASSERT_EQ(r.outcome, Outcome::differs);
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(r.changed->x, 3);
  EXPECT_EQ(r.changed->y, 2);
  EXPECT_EQ(r.changed->width, 8);
  EXPECT_EQ(r.changed->height, 4);
  EXPECT_EQ(r.differingPixels, 2u);

  const auto diff = ui::decodePng(r.diffPng);
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->width, 20);
  EXPECT_EQ(diff->at(3, 5), diff->at(10, 2)) << "every change in one colour";
  EXPECT_NE(diff->at(3, 5), diff->at(0, 0));
  EXPECT_EQ(diff->at(15, 8), diff->at(0, 0)) << "noise is not marked";
  EXPECT_GT(diff->at(0, 0) & 0xffu, 0x80u) << "the reference is faded towards white";

  const auto finding = comparison::failureOf("card.png", r, {});
  ASSERT_TRUE(finding);
  EXPECT_EQ(finding->code, "compare.differs");
  EXPECT_THAT(finding->message, ::testing::HasSubstr("card.png: 1.00 % of the pixels are more than 4 levels off"));
  EXPECT_THAT(finding->message, ::testing::HasSubstr("within 8×4 pixels at 3,2"));
}

TEST(ImageComparison, PairsThatCannotBeComparedFailWithTheirOwnFinding) {
  const std::string png = ui::encodePng(flat(10, 10));
  struct Case {
    const char* name;
    std::string expected, actual;
    Outcome outcome;
    const char* code;
  };
  const Case cases[] = {
      {"other size", png, ui::encodePng(flat(10, 11)), Outcome::sizeMismatch, "compare.sizeMismatch"},
      {"expected not a PNG", "GIF89a", png, Outcome::expectedUnreadable, "compare.unreadable"},
      {"actual cut short", png, png.substr(0, png.size() / 2), Outcome::actualUnreadable, "compare.unreadable"},
  };
  for (const Case& c : cases) {
    const comparison::ImageComparison r = comparison::compareImages(c.expected, c.actual, {}, true);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_TRUE(r.diffPng.empty()) << c.name;
    const auto finding = comparison::failureOf("x.png", r, {});
    ASSERT_TRUE(finding) << c.name;
    EXPECT_EQ(finding->code, c.code) << c.name;
  }
  EXPECT_THAT(comparison::failureOf("x.png", comparison::compareImages(png, ui::encodePng(flat(10, 11))), {})->message,
              ::testing::HasSubstr("10×11 pixels, the expected one 10×10"));
}

} // namespace
