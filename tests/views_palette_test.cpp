#include "views/palette.hpp"

#include "extension/dynamic_island_presentation.hpp"
#include "extension/offer_context.hpp"
#include "platform/system/date.hpp"
#include "platform/toolkit/color.hpp"
#include "state/offer_activity_attributes.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using offer::PaletteMade;
using platform::toolkit::Color;

// Every tests/*.cpp shares one test binary, and any tree test makes colours,
// so "which colours exist after the first use" cannot be asked from a TEST:
// by the time it runs, another test may have made them all. A global
// environment's SetUp runs once per process before the first test, whatever
// the filter or order (also under ctest, which runs each test in its own
// process), so the probe takes the palette's first use there and the tests
// below only read what it saw. The first use is the island builder's, whose
// keyline tint is the only colour it needs before the host runs its
// presentations.
class FirstPaletteUse : public ::testing::Environment {
public:
  void SetUp() override {
    if (probed) return; // --gtest_repeat sets environments up again
    probed = true;
    before = offer::paletteMade();
    platform::system::ScopedClock clock{platform::system::Date(819126000)};
    const offer::OfferActivityContext context(offer::ContentState{.startedAt = platform::system::Date(819126000),
                                                                  .endsAt = platform::system::Date(819133200),
                                                                  .perWeekText = "w",
                                                                  .percentOffText = "50% OFF"},
                                              false);
    (void)offer::dynamicIslandPresentation(context);
    afterIslandBuilder = offer::paletteMade();
  }

  static inline bool probed = false;
  static inline PaletteMade before{};
  static inline PaletteMade afterIslandBuilder{};
};

[[maybe_unused]] ::testing::Environment* const firstPaletteUse =
    ::testing::AddGlobalTestEnvironment(new FirstPaletteUse);

TEST(Palette, FirstUseOfTheAccentMakesItAlone) {
  ASSERT_TRUE(FirstPaletteUse::probed);
  const PaletteMade& b = FirstPaletteUse::before;
  EXPECT_FALSE(b.background || b.accent || b.capsuleFill || b.secondaryText || b.track)
      << "something made a colour before any test ran";
  const PaletteMade& a = FirstPaletteUse::afterIslandBuilder;
  EXPECT_TRUE(a.accent);
  EXPECT_FALSE(a.background);
  EXPECT_FALSE(a.capsuleFill);
  EXPECT_FALSE(a.secondaryText);
  EXPECT_FALSE(a.track);
}

TEST(Palette, ChannelsAreExactLevelsAndOpacities) {
  struct Case {
    const char* name;
    Color (*accessor)();
    Color expected;
  };
  const Case cases[] = {
      {"offerBackground", offer::offerBackground, Color{16 / 255.0, 17 / 255.0, 21 / 255.0, 0.94}},
      {"offerAccent", offer::offerAccent, Color{47 / 255.0, 123 / 255.0, 1, 1}},
      {"offerCapsuleFill", offer::offerCapsuleFill, Color{1, 1, 1, 0.12}},
      {"offerSecondaryText", offer::offerSecondaryText, Color{154 / 255.0, 155 / 255.0, 163 / 255.0, 1}},
      {"offerTrack", offer::offerTrack, Color{1, 1, 1, 0.14}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.accessor(), c.expected) << c.name;
    EXPECT_EQ(c.accessor(), c.accessor()) << c.name;
  }
  // The decimal forms the trees are read against are those same quotients.
  EXPECT_EQ(offer::offerBackground().red, 0.06274509803921569);
  EXPECT_EQ(offer::offerAccent().green, 0.4823529411764706);
  EXPECT_EQ(offer::offerSecondaryText().blue, 0.6392156862745098);
  const PaletteMade all = offer::paletteMade();
  EXPECT_TRUE(all.background && all.accent && all.capsuleFill && all.secondaryText && all.track);
}

} // namespace
