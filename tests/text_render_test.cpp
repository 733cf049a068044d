#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace platform::toolkit;

const TextMeasurer& measurer() {
  static const std::shared_ptr<const TextMeasurer> m = makeSystemTextMeasurer();
  return *m;
}

std::shared_ptr<const TextLayout> measure(std::string text, Font font, double tracking = 0,
                                          std::optional<double> maxWidth = std::nullopt,
                                          std::optional<std::int64_t> maxLines = std::nullopt) {
  return measurer().layout(TextRequest{std::move(text), font, tracking, maxWidth, maxLines, TextAlignment::leading});
}

double widthOf(std::string text, Font font, double tracking = 0) {
  return measure(std::move(text), font, tracking)->size().width;
}

const std::string headline = "Your 3D studio is almost ready";

// Every weight, because the font's own tabular 4 is a hair narrow in some.
TEST(SystemTextMeasurerDigits, MonospacedDigitsShareOneAdvanceThatPlainDigitsDoNot) {
  for (FontWeight weight : {FontWeight::regular, FontWeight::semibold, FontWeight::bold, FontWeight::heavy}) {
    const Font plain = Font::system(17, weight);
    const Font tabular = plain.monospacedDigits();
    const double zero = widthOf("0", tabular);
    for (char digit = '1'; digit <= '9'; ++digit) {
      EXPECT_DOUBLE_EQ(widthOf(std::string(1, digit), tabular), zero)
          << digit << " weight " << static_cast<int>(weight);
    }
    // Without the feature Inter's 1 is narrow, so the equality above is the
    // feature at work and not the font's default.
    EXPECT_LT(widthOf("1", plain), widthOf("0", plain) - 1);
    EXPECT_DOUBLE_EQ(widthOf("1:44:44", tabular), widthOf("0:00:00", tabular));
    EXPECT_DOUBLE_EQ(widthOf("4:44", tabular, 1), widthOf("0:00", tabular, 1));
    EXPECT_DOUBLE_EQ(measure("4:44", tabular, 0, 100.0, 1)->size().width,
                     measure("0:00", tabular, 0, 100.0, 1)->size().width)
        << "with a width and a line cap";
  }
}

// In Inter bold 20 the headline is about 297 points long on one line.
TEST(SystemTextMeasurerWrapping, HeadlineWrapsToTwoLinesThenTruncatesWhenCapped) {
  const Font bold = Font::system(20, FontWeight::bold);

  const auto oneLine = measure(headline, bold);
  EXPECT_EQ(oneLine->lineCount(), 1);
  EXPECT_GT(oneLine->size().width, 240);

  const auto wrapped = measure(headline, bold, 0, 240.0, 2);
  EXPECT_EQ(wrapped->lineCount(), 2);
  EXPECT_FALSE(wrapped->truncated());
  EXPECT_LE(wrapped->size().width, 240);
  EXPECT_DOUBLE_EQ(wrapped->size().height, 2 * oneLine->size().height);

  const auto uncapped = measure(headline, bold, 0, 120.0);
  EXPECT_GT(uncapped->lineCount(), 2);
  EXPECT_FALSE(uncapped->truncated());

  const auto cut = measure(headline, bold, 0, 120.0, 2);
  EXPECT_EQ(cut->lineCount(), 2);
  EXPECT_TRUE(cut->truncated());
  EXPECT_LE(cut->size().width, 120);
  EXPECT_DOUBLE_EQ(cut->size().height, wrapped->size().height);
}

TEST(SystemTextMeasurerWrapping, LineCapCountsLinesAcrossParagraphs) {
  const Font font = Font::system(17);
  for (std::optional<double> maxWidth : {std::optional<double>{}, std::optional<double>{200.0}}) {
    const auto capped = measure("One\nTwo\nThree", font, 0, maxWidth, 2);
    EXPECT_EQ(capped->lineCount(), 2) << maxWidth.value_or(-1);
    EXPECT_TRUE(capped->truncated()) << maxWidth.value_or(-1);

    const auto fits = measure("One\nTwo", font, 0, maxWidth, 2);
    EXPECT_EQ(fits->lineCount(), 2);
    EXPECT_FALSE(fits->truncated());
  }
}

// Layout measures a text, then proposes it the width it reported; that must
// give back the same text, or every fixed-size text would wrap.
TEST(SystemTextMeasurerWrapping, ReportedWidthHoldsTheSameLines) {
  struct Case {
    std::string text;
    Font font;
    double tracking;
    std::optional<double> maxWidth;
  };
  const Case cases[] = {
      {"$4.99/week", Font::system(15, FontWeight::semibold), 0, {}},
      {"50% OFF", Font::system(13, FontWeight::heavy), 1.5, {}},
      {"1:59:59", Font::system(17, FontWeight::bold).monospacedDigits(), 0, {}},
      {headline, Font::system(20, FontWeight::bold), 0.4, 300.0},
  };
  for (const Case& c : cases) {
    const auto first = measure(c.text, c.font, c.tracking, c.maxWidth, 2);
    const auto again = measure(c.text, c.font, c.tracking, first->size().width, 2);
    EXPECT_EQ(again->lineCount(), first->lineCount()) << c.text;
    EXPECT_FALSE(again->truncated()) << c.text;
    EXPECT_EQ(again->size(), first->size()) << c.text;
  }
}

TEST(SystemTextMeasurerFont, HeavierWeightsAreWider) {
  const FontWeight order[] = {FontWeight::regular, FontWeight::semibold, FontWeight::bold, FontWeight::heavy};
  double previous = 0;
  for (FontWeight weight : order) {
    const double width = widthOf(headline, Font::system(17, weight));
    EXPECT_GT(width, previous) << static_cast<int>(weight);
    previous = width;
  }
  EXPECT_DOUBLE_EQ(widthOf(headline, Font::system(17)), widthOf(headline, Font::system(17, FontWeight::regular)))
      << "no weight given reads as regular";
}

TEST(SystemTextMeasurerFont, SizeScalesTheLineAndBaseline) {
  const auto small = measure("Offer", Font::system(17));
  const auto large = measure("Offer", Font::system(34));
  EXPECT_NEAR(large->size().width, 2 * small->size().width, 0.01);
  EXPECT_NEAR(large->size().height, 2 * small->size().height, 0.01);
  EXPECT_NEAR(large->firstBaseline(), 2 * small->firstBaseline(), 0.01);
  // The baseline sits below the capitals and above the descenders.
  EXPECT_GT(small->firstBaseline(), 0.73 * 17);
  EXPECT_LT(small->firstBaseline(), small->size().height);
}

TEST(SystemTextMeasurerTracking, AddsItsLengthAfterEveryCluster) {
  const Font font = Font::system(17);
  struct Case {
    std::string text;
    int clusters;
  };
  const Case cases[] = {
      {"A", 1},
      {"Offer", 5},
      {"Cafe\xCC\x81", 4}, // e + combining acute: one cluster, two code points
      {"50% OFF", 7},
  };
  for (const Case& c : cases) {
    for (double tracking : {2.0, -0.5}) {
      EXPECT_NEAR(widthOf(c.text, font, tracking) - widthOf(c.text, font), tracking * c.clusters, 0.01)
          << c.text << " tracking " << tracking;
    }
  }
}

// Fontconfig reads its configuration once per process, so the check runs in
// a fresh one that sees a configuration without any fonts.
TEST(SystemTextMeasurerDeathTest, MissingInterNamesThePackageToInstall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "offer-no-fonts";
  std::filesystem::create_directories(dir / "cache");
  const std::filesystem::path config = dir / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "none").string() << "</dir><cachedir>"
                        << (dir / "cache").string() << "</cachedir></fontconfig>\n";
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        try {
          makeSystemTextMeasurer();
        } catch (const FontMissing& e) {
          std::cerr << e.what() << std::endl;
          std::exit(0);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "fonts-inter");
}

} // namespace
