// The island model with the fixed-advance measurer: how far the compact island
// grows, where the expanded regions sit around the camera, how wide the
// minimal pill is, and that content stays inside its margins.
#include "platform/host/dynamic_island.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/capsule.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/device/island.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace ui = platform::toolkit;
using Position = platform::host::DynamicIslandExpandedRegionPosition;
using simulator::DeviceProfile;

const DeviceProfile& pro() {
  static const DeviceProfile device = *simulator::findDeviceProfile("iPhone 15 Pro");
  return device;
}
const DeviceProfile& proMax() {
  static const DeviceProfile device = *simulator::findDeviceProfile("iPhone 15 Pro Max");
  return device;
}

ui::LayoutOptions options() {
  static const ui::FixedAdvanceTextMeasurer measurer;
  ui::LayoutOptions o;
  o.measurer = &measurer;
  o.environment.font = ui::Font::system(10);
  return o;
}

// A box of a fixed size: its ideal size is exactly this, whatever is proposed.
ui::View box(double width, double height) {
  return ui::Capsule(ui::RoundedCornerStyle::continuous, ui::Color::white()).frame(width, height);
}

TEST(CompactIsland, GrowsBothSidesToTheWiderContentUpToTheExpandedWidth) {
  struct Case {
    const char* name;
    const DeviceProfile& device;
    double leading, trailing;
    double side, growth;
    bool cut;
  };
  // Each side holds its content plus 8 pt towards the rounded end and 4 pt towards the camera.
  const Case cases[] = {
      {"small content keeps the default", pro(), 20, 30, 52.33, 0, false},
      {"content that just fits", pro(), 40.33, 10, 52.33, 0, false},
      {"the trailing countdown widens both sides", pro(), 24, 65.61, 77.61, 25.28, false},
      {"the leading side can widen it too", pro(), 80, 10, 92, 39.67, false},
      {"the widest island is as wide as the expanded one", pro(), 200, 10, 122.5, 70.17, true},
      {"the Max starts wider", proMax(), 20, 30, 62.33, 0, false},
      {"and stops wider", proMax(), 10, 300, 141, 78.67, true},
  };
  for (const Case& c : cases) {
    const simulator::CompactIsland island = simulator::compactIsland(c.device, c.leading, c.trailing);
    EXPECT_NEAR(island.side, c.side, 1e-9) << c.name;
    EXPECT_NEAR(island.growth, c.growth, 1e-9) << c.name;
    EXPECT_NEAR(island.width, 2 * c.side + c.device.camera.width, 1e-9) << c.name;
    EXPECT_NEAR(island.contentWidth, c.side - 12, 1e-9) << c.name;
    EXPECT_EQ(island.cut, c.cut) << c.name;
    EXPECT_LE(island.width, c.device.expandedWidth + 1e-9) << c.name;
  }
}

TEST(MinimalIsland, IsItsContentWithMarginsWithinItsBounds) {
  for (const auto& [content, width] : {std::pair{10.0, 36.67}, std::pair{27.0, 39.0}, std::pair{60.0, 45.0}}) {
    EXPECT_NEAR(simulator::minimalWidth(pro(), content), width, 1e-9) << content;
  }
}

struct Region {
  Position position;
  double priority;
  ui::View content;
};

simulator::ExpandedIsland expanded(const std::vector<Region>& regions, const DeviceProfile& device = pro()) {
  platform::host::DynamicIslandExpandedContent content;
  for (const Region& r : regions)
    content.push_back({r.position, r.priority, r.content});
  return simulator::expandedIsland(device, content, options());
}

std::optional<ui::Rect> frameOf(const simulator::ExpandedIsland& island, Position position) {
  for (const auto& r : island.regions) {
    if (r.position == position) return r.frame;
  }
  return std::nullopt;
}

bool overlaps(ui::Rect a, ui::Rect b) {
  return a.minX() < b.maxX() - 1e-9 && b.minX() < a.maxX() - 1e-9 && a.minY() < b.maxY() - 1e-9 &&
         b.minY() < a.maxY() - 1e-9;
}

TEST(ExpandedIsland, PlacesRegionsAroundTheCameraByPriority) {
  // On the 15 Pro: 371 wide, the camera 126 wide at the top centre (122.5 to
  // 248.5), margins 18 at the sides and 12 at the top, 4 between a region and
  // the camera: 100.5 beside it on each side.
  struct Expect {
    Position position;
    ui::Rect frame;
  };
  struct Case {
    const char* name;
    std::vector<Region> regions;
    std::vector<Expect> frames;
    double height;
  };
  const Case cases[] = {
      {"equal priorities share equally, beside the camera",
       {{Position::leading, 0, box(40, 20)}, {Position::trailing, 0, box(60, 20)}, {Position::bottom, 0, box(300, 30)}},
       {{Position::leading, {{18, 12}, {100.5, 20}}},
        {Position::trailing, {{252.5, 12}, {100.5, 20}}},
        {Position::bottom, {{18, 36.67}, {335, 30}}}},
       84},
      {"a tall side region pushes the bottom down",
       {{Position::leading, 0, box(40, 50)}, {Position::bottom, 0, box(300, 30)}},
       {{Position::leading, {{18, 12}, {100.5, 50}}}, {Position::bottom, {{18, 62}, {335, 30}}}},
       106},
      {"center sits right below the camera, bottom below it",
       {{Position::center, 0, box(100, 20)}, {Position::bottom, 0, box(100, 40)}},
       {{Position::center, {{18, 36.67}, {335, 20}}}, {Position::bottom, {{18, 56.67}, {335, 40}}}},
       110.67},
      {"center stays between side regions that reach below the camera",
       {{Position::leading, 0, box(40, 50)}, {Position::trailing, 0, box(40, 10)}, {Position::center, 0, box(10, 10)}},
       {{Position::center, {{122.5, 36.67}, {335 - 104.5, 10}}}},
       84},
      {"a higher-priority region that does not fit beside the camera moves below it",
       {{Position::leading, 1, box(200, 20)}, {Position::trailing, 0, box(40, 20)}},
       {{Position::trailing, {{252.5, 12}, {100.5, 20}}}, {Position::leading, {{18, 36.67}, {200, 20}}}},
       84},
      {"and takes no more than the other side leaves below the camera",
       {{Position::trailing, 2, box(400, 20)}, {Position::leading, 0, box(40, 60)}},
       {{Position::leading, {{18, 12}, {100.5, 60}}},
        {Position::trailing, {{18 + 100.5 + 4, 36.67}, {335 - 104.5, 20}}}},
       86},
      {"a higher-priority region that fits stays beside the camera",
       {{Position::leading, 1, box(90, 20)}, {Position::trailing, 0, box(40, 20)}},
       {{Position::leading, {{18, 12}, {100.5, 20}}}},
       84},
      // The gap beside the camera is the model's margin; the camera is hardware.
      {"a side region that needs the camera's gap takes it rather than wrap",
       {{Position::leading, 0, box(40, 20)}, {Position::trailing, 0, box(103.05, 20)}},
       {{Position::leading, {{18, 12}, {100.5, 20}}}, {Position::trailing, {{353 - 103.05, 12}, {103.05, 20}}}},
       84},
      {"but never reaches under the camera",
       {{Position::leading, 0, box(120, 20)}, {Position::trailing, 0, box(40, 20)}},
       {{Position::leading, {{18, 12}, {104.5, 20}}}, {Position::trailing, {{252.5, 12}, {100.5, 20}}}},
       84},
  };
  for (const Case& c : cases) {
    const simulator::ExpandedIsland island = expanded(c.regions);
    for (const Expect& e : c.frames) {
      const auto frame = frameOf(island, e.position);
      ASSERT_TRUE(frame) << c.name;
      EXPECT_NEAR(frame->origin.x, e.frame.origin.x, 1e-9) << c.name << " " << platform::host::name(e.position);
      EXPECT_NEAR(frame->origin.y, e.frame.origin.y, 1e-9) << c.name << " " << platform::host::name(e.position);
      EXPECT_NEAR(frame->size.width, e.frame.size.width, 1e-9) << c.name << " " << platform::host::name(e.position);
      EXPECT_NEAR(frame->size.height, e.frame.size.height, 1e-9) << c.name << " " << platform::host::name(e.position);
    }
    EXPECT_NEAR(island.height, c.height, 1e-9) << c.name;
    // Nothing under the camera, nothing over another region, everything inside the margins.
    for (const auto& r : island.regions) {
      EXPECT_FALSE(overlaps(r.frame, island.camera)) << c.name << ": " << platform::host::name(r.position);
      EXPECT_GE(r.frame.minX(), 18 - 1e-9) << c.name;
      EXPECT_LE(r.frame.maxX(), 371 - 18 + 1e-9) << c.name;
      for (const auto& other : island.regions) {
        if (&other != &r) {
          EXPECT_FALSE(overlaps(r.frame, other.frame)) << c.name;
        }
      }
    }
  }
}

TEST(ExpandedIsland, HasTheCornersOfItsHeight) {
  struct Case {
    double height;
    double radius;
    bool continuous;
  };
  // A capsule up to twice the 44-pt radius; arcs of 44 pt above.
  const Case cases[] = {{84, 42, true}, {88, 44, true}, {107.83, 44, false}, {123.56, 44, false}, {160, 44, false}};
  for (const DeviceProfile* device : {&pro(), &proMax()}) {
    for (const Case& c : cases) {
      const simulator::IslandCorners corners = simulator::expandedCorners(*device, c.height);
      EXPECT_DOUBLE_EQ(corners.radius, c.radius) << c.height;
      EXPECT_EQ(corners.continuous, c.continuous) << c.height;
    }
  }
}

TEST(ExpandedIsland, LaysTextOutInItsRegionsWidthAndClampsItsHeight) {
  // At size 10 each character is 5 wide: 30 characters want 150, more than
  // the 100.5 beside the camera, so the text wraps to two 12-pt lines there.
  const std::string words = "aaaa bbbb cccc dddd eeee ffff.";
  const auto island = expanded({{Position::leading, 0, ui::Text(words)}});
  EXPECT_NEAR(frameOf(island, Position::leading)->size.height, 24, 1e-9);
  const auto tall = expanded({{Position::bottom, 0, box(100, 200)}});
  EXPECT_NEAR(tall.idealHeight, 36.67 + 200 + 14, 1e-9);
  EXPECT_NEAR(tall.height, 160, 1e-9);
}

// The watch's Smart Stack on the fixed-advance measurer: the screen of the
// watch asked for, the app's name at the platter's leading top, and the
// compact views in its lower corners on one baseline though their sizes
// differ, all mirrored in a right-to-left interface.
TEST(SmartStackStage, DrawsTheWatchAskedWithTheAppsNameAndTheCompactViewsOnOneBaseline) {
  const ui::View leading = ui::Text("50%").font(ui::Font::system(12));
  const ui::View trailing = ui::Text("1:55").font(ui::Font::system(20));
  const simulator::BuiltPresentations views{ui::View(), {{}, leading, trailing, ui::View(), {}}};
  for (const char* size : {"40", "45 mm", "49mm"}) {
    for (const ui::LayoutDirection direction : {ui::LayoutDirection::leftToRight, ui::LayoutDirection::rightToLeft}) {
      const bool rtl = direction == ui::LayoutDirection::rightToLeft;
      SCOPED_TRACE(std::string(size) + (rtl ? ", rtl" : ", ltr"));
      simulator::StageSettings settings{pro(), options().measurer, {}, direction};
      settings.watch = simulator::readWatch(size);
      settings.appName = "Sculpt";
      const simulator::Stage stage = simulator::makeStage(*simulator::pictureWithSlug("smart-stack"), views, settings);
      EXPECT_EQ(stage.size, settings.watch.screen);
      const double mid = settings.watch.screen.width / 2;
      std::map<std::string, std::pair<ui::Rect, double>> texts; // frame and baseline, by text
      std::function<void(const ui::LaidOutNode&)> collect = [&](const ui::LaidOutNode& n) {
        if (const auto* t = std::get_if<ui::drawable::Text>(&n.drawable))
          texts[t->string] = {n.frame, n.frame.minY() + t->layout->firstBaseline()};
        for (const auto& c : n.children)
          collect(c);
      };
      for (const auto& item : stage.items) {
        if (const auto* content = std::get_if<simulator::stage::Content>(&item)) collect(content->root);
      }
      ASSERT_TRUE(texts.count("Sculpt") && texts.count("50%") && texts.count("1:55"));
      const ui::Rect name = texts["Sculpt"].first, lead = texts["50%"].first, trail = texts["1:55"].first;
      // The name above the views, at the leading side; the views at their corners.
      EXPECT_LT(name.maxY(), std::min(lead.minY(), trail.minY()));
      EXPECT_EQ(name.midX() < mid, !rtl);
      EXPECT_EQ(lead.midX() < mid, !rtl);
      EXPECT_EQ(trail.midX() < mid, rtl);
      EXPECT_NEAR(texts["50%"].second, texts["1:55"].second, 1e-9) << "one baseline";
      // Mirrored: the leading view's outer edge is as far from one side as from the other in ltr.
      const double outer = rtl ? settings.watch.screen.width - lead.maxX() : lead.minX();
      EXPECT_NEAR(outer, (settings.watch.screen.width - settings.watch.platter.width) / 2 + 10, 1e-9);
    }
  }
}

// Whole stages on the fixed-advance measurer: the compact content sits inside
// its margins, and a text in a compact side keeps one line.
TEST(CompactStage, KeepsContentInsideItsMarginsOnOneLine) {
  // At the default 17 pt each character is 8.5 wide and a line 20.4 tall.
  const ui::View leading = ui::Text("50%");
  // Ten characters want 85 pt, more than the default side holds: the island
  // grows rather than wrapping them.
  const ui::View trailing = ui::Text("01234 6789");
  simulator::BuiltPresentations views{ui::View(), {{}, leading, trailing, ui::View(), {}}};
  const simulator::StageSettings settings{pro(), options().measurer, {}};
  const simulator::Stage stage = simulator::makeStage(*simulator::pictureWithSlug("compact"), views, settings);
  const simulator::CompactIsland island = simulator::compactIsland(pro(), 25.5, 85);
  const double left = (393 - island.width) / 2;
  std::vector<ui::Rect> texts;
  std::function<void(const ui::LaidOutNode&)> collect = [&](const ui::LaidOutNode& n) {
    if (std::holds_alternative<ui::drawable::Text>(n.drawable)) texts.push_back(n.frame);
    for (const auto& c : n.children)
      collect(c);
  };
  for (const auto& item : stage.items) {
    if (const auto* content = std::get_if<simulator::stage::Content>(&item)) collect(content->root);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NEAR(texts[0].minX(), left + 8, 1e-9) << "leading content starts at the outer margin";
  EXPECT_NEAR(texts[1].maxX(), left + island.width - 8, 1e-9) << "trailing content ends at the outer margin";
  EXPECT_NEAR(texts[1].size.height, 20.4, 1e-9) << "one line";
  EXPECT_TRUE(std::any_of(stage.diagnostics.begin(), stage.diagnostics.end(), [](const simulator::Diagnostic& d) {
    return d.code.id() == "island.grows" && d.severity() == simulator::Severity::note;
  }));
}

} // namespace
