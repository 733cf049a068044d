// The activity host's modifiers ride on views as the toolkit's custom
// modifiers: the dump writes them under their own names, layout passes over
// them, and only the host reads them back.
#include "platform/host/activity_modifiers.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace host = platform::host;
using namespace platform::toolkit;
using Json = nlohmann::ordered_json;

const Color red = Color::sRGB(1, 0, 0);
const Color blue = Color::sRGB(0, 0, 1);

TEST(CustomModifier, IsWrittenUnderItsOwnNameAndTakesNoPartInLayout) {
  const View plain = Text("abc def").padding(2);
  const View marked = Text("abc def")
                          .modifier(host::WidgetURL(std::nullopt))
                          .padding(2)
                          .modifier(host::ActivityBackgroundTint(red))
                          .modifier(host::KeylineTint(std::nullopt));

  const Json dumped = toJson(marked);
  const Json& modifiers = dumped.at("modifiers");
  ASSERT_EQ(modifiers.size(), 4u);
  EXPECT_EQ(modifiers[0], (Json{{"widgetURL", nullptr}}));
  EXPECT_EQ(modifiers[1], toJson(plain).at("modifiers").at(0));
  EXPECT_EQ(modifiers[2], (Json{{"activityBackgroundTint", toJson(red)}}));
  EXPECT_EQ(modifiers[3], (Json{{"keylineTint", nullptr}}));

  // Proposed too little width, so the text wraps: the custom modifiers between
  // and around the padding change neither the frames nor the tree's shape.
  static const FixedAdvanceTextMeasurer measurer;
  LayoutOptions options;
  options.measurer = &measurer;
  const LayoutResult a = layout(plain, ProposedSize{30.0, std::nullopt}, options);
  const LayoutResult b = layout(marked, ProposedSize{30.0, std::nullopt}, options);
  EXPECT_EQ(b.root.frame, a.root.frame);
  ASSERT_EQ(b.root.children.size(), a.root.children.size());
  for (std::size_t i = 0; i < a.root.children.size(); ++i)
    EXPECT_EQ(b.root.children[i].frame, a.root.children[i].frame);
}

TEST(HostModifiers, TheHostReadsTheLastTintAppliedAndNoOtherModifier) {
  struct Case {
    const char* what;
    std::vector<Modifier> modifiers;
    std::optional<Color> tint;
  };
  const auto background = [](std::optional<Color> c) { return Modifier(host::ActivityBackgroundTint(c)); };
  const auto keyline = [](std::optional<Color> c) { return Modifier(host::KeylineTint(c)); };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"one", {background(red)}, red},
      {"the later of two", {background(red), modifier::Padding{EdgeSet::all(), 2}, background(blue)}, blue},
      {"a later one without a colour leaves the host's own", {background(red), background(std::nullopt)}, std::nullopt},
      {"other colours are not the tint",
       {keyline(red), Modifier(host::ActivitySystemActionForegroundColor(blue)), modifier::ForegroundColor{blue}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    Node node{content::Empty{}, c.modifiers};
    EXPECT_EQ(host::backgroundTint(View(std::make_shared<const Node>(std::move(node)))), c.tint) << c.what;
  }

  // The island's keyline is read from the island's modifiers the same way.
  const auto island = host::DynamicIsland([] { return host::DynamicIslandExpandedContent{}; }, [] { return View(); },
                                          [] { return View(); }, [] { return View(); })
                          .keylineTint(red)
                          .widgetURL(std::nullopt)
                          .keylineTint(blue);
  EXPECT_EQ(host::keylineTint(island.modifiers()), blue);
  EXPECT_EQ(host::keylineTint({background(red)}), std::nullopt) << "a background tint is not a keyline";
}

} // namespace
