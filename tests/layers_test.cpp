// A picture in two layers, what the instant does not change and what it does:
// drawn one over the other they must be the picture drawn whole, pixel for
// pixel, at every instant, for every presentation they are made for.
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/layout.hpp"
#include "simulator/device/device.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/presentation.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/layers.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace ui = platform::toolkit;
namespace sys = platform::system;

std::string drawnInLayers(const simulator::StageLayers& layers, double scale) {
  auto picture = ui::makePicture(ui::ImageFormat::png, layers.base.size, scale);
  simulator::drawStage(layers.base, picture->canvas());
  simulator::drawStage(layers.live, picture->canvas());
  return picture->finish();
}

simulator::Shown shownAt(const std::string& state, sys::Date at, ui::LayoutDirection direction, bool surfaces) {
  const auto measurer = ui::makeSystemTextMeasurer();
  const auto input =
      simulator::readActivityInput(testing_support::offerWidget(), state, {at, sys::SystemVersion::defaultVersion});
  simulator::ShowOptions options;
  options.at = at;
  options.measurer = measurer.get();
  options.layoutDirection = direction;
  if (surfaces) {
    for (const simulator::PictureInfo* p : simulator::surfacePictures())
      options.pictures.push_back(p);
  }
  return simulator::showInput(input, options);
}

TEST(StageLayers, DrawnOneOverTheOtherAreThePictureWhole) {
  struct Case {
    const char* state;
    double at; // seconds since 2001
    ui::LayoutDirection direction;
  };
  const Case cases[] = {
      {"offer-state.json", 819126300, ui::LayoutDirection::leftToRight}, // five minutes in
      {"offer-state.json", 819129599, ui::LayoutDirection::leftToRight}, // 59:59 left and more
      {"offer-state.json", 819133199, ui::LayoutDirection::rightToLeft}, // the last second
      {"no-percent-state.json", 819127000, ui::LayoutDirection::leftToRight},
      {"unix-dates-state.json", 819126300, ui::LayoutDirection::rightToLeft},
  };
  for (const Case& c : cases) {
    const simulator::Shown shown = shownAt(testing_support::exampleText(c.state), sys::Date(c.at), c.direction, false);
    ASSERT_FALSE(shown.stages.empty()) << c.state;
    std::set<std::string> layered;
    for (const auto& [picture, stage] : shown.stages) {
      const auto layers = simulator::splitLive(*stage);
      if (!layers) continue;
      layered.insert(std::string(picture->slug));
      EXPECT_EQ(drawnInLayers(*layers, 2), simulator::drawPicture(*stage, ui::ImageFormat::png, 2))
          << c.state << " at " << c.at << " " << picture->slug;
      // The base is the same at another instant of the same views.
      EXPECT_EQ(simulator::fingerprint(layers->base), simulator::fingerprint(simulator::splitLive(*stage)->base));
    }
    // Each presentation with a countdown or a bar is layered.
    for (const char* slug : {"lock-screen", "expanded", "compact"})
      EXPECT_TRUE(layered.contains(slug)) << c.state << " " << slug;
  }
}

TEST(StageLayers, TheBaseKeepsItsFingerprintAcrossInstantsAndSharesItOnlyWithTheSamePixels) {
  const std::string state = testing_support::exampleText("offer-state.json");
  const auto measurer = ui::makeSystemTextMeasurer();
  const auto input = simulator::readActivityInput(testing_support::offerWidget(), state,
                                                  {sys::Date(819126300), sys::SystemVersion::defaultVersion});
  std::map<std::string, std::set<std::string>> bases;
  for (double at : {819126300.0, 819126301.0, 819127777.0}) {
    simulator::ShowOptions options;
    options.at = sys::Date(at);
    options.builtAt = sys::Date(819126300);
    options.measurer = measurer.get();
    for (const auto& [picture, stage] : simulator::showInput(input, options).stages) {
      if (const auto layers = simulator::splitLive(*stage))
        bases[std::string(picture->slug)].insert(simulator::fingerprint(layers->base));
    }
  }
  for (const auto& [slug, prints] : bases)
    EXPECT_EQ(prints.size(), 1u) << slug << ": the instant moved the base";
  // In the other appearance the island's keyline goes, the card stays: a base
  // has the fingerprint of another exactly when it draws the same pixels.
  simulator::ShowOptions light;
  light.at = sys::Date(819126300);
  light.builtAt = sys::Date(819126300);
  light.measurer = measurer.get();
  light.appearance = simulator::Appearance::light;
  simulator::ShowOptions dark = light;
  dark.appearance = simulator::Appearance::dark;
  const simulator::Shown lit = simulator::showInput(input, light), unlit = simulator::showInput(input, dark);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < lit.stages.size() && i < unlit.stages.size(); ++i) {
    const auto a = simulator::splitLive(*lit.stages[i].second), b = simulator::splitLive(*unlit.stages[i].second);
    if (!a || !b) continue;
    const bool samePrint = simulator::fingerprint(a->base) == simulator::fingerprint(b->base);
    const bool samePixels = simulator::drawPicture(a->base, ui::ImageFormat::png, 1) ==
                            simulator::drawPicture(b->base, ui::ImageFormat::png, 1);
    EXPECT_EQ(samePrint, samePixels) << lit.stages[i].first->slug;
    if (!samePrint) ++differing;
  }
  EXPECT_GE(differing, 1u) << "the keyline is drawn in the dark only";
}

TEST(StageLayers, ASurfaceThatBlendsOverItsContentIsDrawnWhole) {
  const simulator::Shown shown = shownAt(testing_support::exampleText("offer-state.json"), sys::Date(819126300),
                                         ui::LayoutDirection::leftToRight, true);
  for (const auto& [picture, stage] : shown.stages) {
    const std::string slug(picture->slug);
    if (slug == "standby-night" || slug == "always-on" || slug == "standby") {
      EXPECT_FALSE(simulator::splitLive(*stage).has_value()) << slug;
    }
  }
}

} // namespace
