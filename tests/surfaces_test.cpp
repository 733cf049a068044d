// The places beyond the five presentations (StandBy, Always-On, the banner,
// the watch), the devices that have them or not, pictures in context, alerts
// over time, and the contrast read from the pixels drawn: through the command
// line, with the pictures it writes read back.
#include "cli_test_support.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/raster.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/accessibility.hpp"
#include "simulator/stage/stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace ui = platform::toolkit;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;

std::string examplePath(const char* name) { return std::string(OFFER_EXAMPLES_DIR) + "/" + name; }
constexpr const char* during = "2026-12-16T15:05:00Z"; // five minutes into the example offer

struct Rgb {
  int r, g, b;
  friend bool operator==(Rgb, Rgb) = default;
};
Rgb rgbAt(const ui::Raster& image, int x, int y) {
  const std::uint32_t p = image.at(x, y);
  return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}
ui::Color colorOf(Rgb c) { return ui::Color::sRGB(c.r / 255.0, c.g / 255.0, c.b / 255.0); }

double meanLuminance(const ui::Raster& image) {
  double sum = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x)
      sum += ui::relativeLuminance(colorOf(rgbAt(image, x, y)));
  }
  return sum / (static_cast<double>(image.width) * image.height);
}

// Where `part` lies inside `whole` pixel for pixel, if it does; with a
// tolerance, each channel within that many levels.
std::optional<std::pair<int, int>> findInside(const ui::Raster& whole, const ui::Raster& part, int tolerance = 0) {
  const auto near = [tolerance](std::uint32_t a, std::uint32_t b) {
    if (tolerance == 0) return a == b;
    for (int shift = 0; shift < 32; shift += 8) {
      if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance)
        return false;
    }
    return true;
  };
  for (int y = 0; y + part.height <= whole.height; ++y) {
    for (int x = 0; x + part.width <= whole.width; ++x) {
      bool same = true;
      for (int py = 0; same && py < part.height; ++py) {
        same = std::equal(part.pixels.begin() + static_cast<std::ptrdiff_t>(py) * part.width,
                          part.pixels.begin() + static_cast<std::ptrdiff_t>(py + 1) * part.width,
                          whole.pixels.begin() + static_cast<std::ptrdiff_t>(y + py) * whole.width + x, near);
      }
      if (same) return std::pair{x, y};
    }
  }
  return std::nullopt;
}

class Surfaces : public testing_support::ScratchDirTest {
protected:
  Json render(std::vector<std::string> extra, const std::string& input = examplePath("offer-state.json")) {
    std::vector<std::string> args{"render", input, "--now", during, "--json", "--out", dir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const testing_support::CliRun r = testing_support::runCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }
  ui::Raster picture(const std::string& name) {
    auto image = ui::decodePng(read(name));
    EXPECT_TRUE(image) << name;
    return image.value_or(ui::Raster{});
  }
  bool written(const std::string& name) { return std::filesystem::exists(dir / name); }
};

TEST_F(Surfaces, EachIsDrawnAsThePlatformShowsIt) {
  const Json out = render({"--surfaces", "all", "--scale", "2"});
  // StandBy: the landscape screen, the card's texts at twice their size.
  const ui::Raster standby = picture("standby.png");
  EXPECT_EQ(standby.width, 852 * 2);
  EXPECT_EQ(standby.height, 393 * 2);
  std::map<std::string, double> lockSizes;
  for (const Json& e : out["accessibility"]["lockScreen"]) {
    if (e["kind"] == "text") lockSizes[e["text"]] = e["size"];
  }
  std::size_t compared = 0;
  for (const Json& e : out["accessibility"]["standby"]) {
    if (e["kind"] != "text" || !lockSizes.contains(e["text"])) continue;
    EXPECT_NEAR(e["size"].get<double>(), 2 * lockSizes[e["text"]], 0.01) << e;
    ++compared;
  }
  EXPECT_GE(compared, 4u);

  // Night Mode: red, and nothing but red.
  const ui::Raster night = picture("standby-night.png");
  double red = 0, other = 0;
  for (int y = 0; y < night.height; y += 3) {
    for (int x = 0; x < night.width; x += 3) {
      const Rgb c = rgbAt(night, x, y);
      red += c.r;
      other += c.g + c.b;
    }
  }
  EXPECT_GT(red, 20 * (other + 1));

  EXPECT_LT(meanLuminance(picture("always-on.png")), 0.6 * meanLuminance(picture("lock-screen.png")));

  // The watch shows the compact presentation's two sides.
  std::vector<std::string> compact, watch;
  for (const char* key : {"compactLeading", "compactTrailing"}) {
    for (const Json& e : out["accessibility"][key]) {
      if (e["kind"] == "text") compact.push_back(e["text"]);
    }
  }
  for (const Json& e : out["accessibility"]["smartStack"]) {
    if (e["kind"] == "text") watch.push_back(e["text"]);
  }
  ASSERT_FALSE(compact.empty());
  for (const std::string& text : compact)
    EXPECT_THAT(watch, ::testing::Contains(text));

  // An island phone shows alerts in its island: no banner, and why.
  EXPECT_FALSE(written("banner.png"));
  EXPECT_THAT(out["absent"]["banner"].get<std::string>(), HasSubstr("Dynamic Island"));
}

// The watch's screen at the size asked, and the app's name in the pixels of
// the platter's top row, at its leading side: the left, or the right in a
// right-to-left interface.
TEST_F(Surfaces, TheWatchPlatterHoldsTheAppsNameAtItsLeadingSide) {
  struct Case {
    const char* watch;
    const char* direction;
    int width, height, platterWidth;
  };
  for (const Case& c : {Case{"40", "ltr", 162, 197, 152}, Case{"46 mm", "rtl", 208, 248, 194}}) {
    SCOPED_TRACE(std::string(c.watch) + " " + c.direction);
    render({"--presentation", "smart-stack", "--scale", "1", "--watch", c.watch, "--layout-direction", c.direction,
            "--app-name", "MMMM"});
    const ui::Raster watch = picture("smart-stack.png");
    ASSERT_EQ(watch.width, c.width);
    ASSERT_EQ(watch.height, c.height);
    // The name's row: below the platter's top inset, across its inner width.
    const int left = (c.width - c.platterWidth) / 2 + 10, right = left + c.platterWidth - 20, top = 32 + 10;
    int lit[2] = {0, 0}; // in the left half of the row, and in the right
    for (int y = top; y < top + 16; ++y) {
      for (int x = left; x < right; ++x) {
        const Rgb p = rgbAt(watch, x, y);
        if (p.r + p.g + p.b > 3 * 90) ++lit[x < (left + right) / 2 ? 0 : 1];
      }
    }
    const bool rtl = std::string(c.direction) == "rtl";
    EXPECT_GT(lit[rtl ? 1 : 0], 40) << "the name is drawn at the leading side";
    EXPECT_EQ(lit[rtl ? 0 : 1], 0) << "and nothing at the trailing side of its row";
  }
}

TEST_F(Surfaces, ADeviceShowsOnlyWhatItHas) {
  struct Case {
    const char* device;
    const char* input;
    std::vector<const char*> drawn;
    std::vector<const char*> absent;
    bool surfaces = true; // --surfaces all; else the device's own default
  };
  const Case cases[] = {
      // Without an island the banner is the alert's presentation, asked or not.
      {"iphone-se", "push-start.json", {"lock-screen.png", "banner.png"}, {"expanded", "compact", "minimal"}, false},
      {"iphone-15-pro", "push-start.json", {"lock-screen.png", "expanded.png"}, {}, false},
      // An alerting push on a phone without an island: the banner, no island.
      {"iphone-se",
       "push-start.json",
       {"lock-screen.png", "banner.png", "standby.png"},
       {"expanded", "compact", "minimal", "always-on"}},
      // The same phone without an alert: no banner either.
      {"iphone-se", "offer-state.json", {"lock-screen.png"}, {"expanded", "banner", "always-on"}},
      {"ipad-13",
       "push-start.json",
       {"lock-screen.png", "banner.png"},
       {"compact", "standby", "standby-minimal", "always-on", "smart-stack"}},
      {"ipad-11", "offer-state.json", {"lock-screen.png"}, {"minimal", "banner", "standby-night"}},
      {"iphone-16-pro-max", "push-start.json", {"expanded.png", "always-on.png", "smart-stack.png"}, {"banner"}},
      // The island without the Pro phones' Always-On display; the 14 Pro has both.
      {"iphone-15", "push-start.json", {"expanded.png", "compact.png", "standby.png"}, {"always-on", "banner"}},
      {"iphone-16-plus", "offer-state.json", {"minimal.png", "smart-stack.png"}, {"always-on", "banner"}},
      {"iphone-14-pro-max", "offer-state.json", {"expanded.png", "always-on.png"}, {"banner"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    std::vector<std::string> args{"--device", c.device, "--scale", "1"};
    if (c.surfaces) args.insert(args.end(), {"--surfaces", "all"});
    const Json out = render(args, examplePath(c.input));
    for (const char* file : c.drawn)
      EXPECT_TRUE(written(file)) << c.device << " " << c.input << " " << file;
    for (const char* slug : c.absent) {
      EXPECT_TRUE(out["absent"].contains(slug)) << c.device << " " << c.input << " " << slug << "\n" << out["absent"];
      EXPECT_FALSE(written(std::string(slug) + ".png")) << c.device << " " << slug;
    }
    if (!c.surfaces) {
      EXPECT_FALSE(written("standby.png")) << c.device;
    }
  }
  // The device's lock-screen card has the width published for it.
  render({"--device", "ipad-13", "--presentation", "lock-screen", "--scale", "1"});
  EXPECT_EQ(picture("lock-screen.png").width, 1366);
  const testing_support::CliRun wrong = testing_support::runCli({"render", "--device", "iphone-16-pr"});
  EXPECT_EQ(wrong.status, 64);
  EXPECT_THAT(wrong.err, HasSubstr("did you mean \"iphone-16-pro\""));
  const testing_support::CliRun surface = testing_support::runCli({"render", "--surfaces", "standy"});
  EXPECT_EQ(surface.status, 64);
  EXPECT_THAT(surface.err, HasSubstr("did you mean \"standby\""));
}

TEST_F(Surfaces, InContextEachPictureHoldsTheBarePicturesPixels) {
  render({"--surfaces", "standby,smart-stack", "--context"}); // at the default scale, 3
  for (const char* slug : {"lock-screen", "expanded", "minimal", "standby", "smart-stack"}) {
    const ui::Raster bare = picture(std::string(slug) + ".png");
    const ui::Raster context = picture(std::string(slug) + "-in-context.png");
    EXPECT_GT(context.width, bare.width) << slug;
    EXPECT_GT(context.height, bare.height) << slug;
    // The minimal view's two arrangements, attached and detached, are each
    // a phone's screen of their own, side by side.
    const int bands = std::string(slug) == "minimal" ? 2 : 1;
    if (bands > 1) {
      EXPECT_GT(context.width, 2 * bare.width) << slug;
    }
    for (int band = 0; band < bands; ++band) {
      const int top = band * bare.height / bands, height = bare.height / bands;
      // The display's rounded corners cut a picture drawn against them: its
      // middle, clear of any corner (62 pt at most, at scale 3), is the bare
      // picture's.
      const int insetX = std::min(3 * 70, bare.width / 4), insetY = std::min(3 * 70, height / 4);
      ui::Raster middle;
      middle.width = bare.width - 2 * insetX;
      middle.height = height - 2 * insetY;
      for (int y = top + insetY; y < top + height - insetY; ++y) {
        for (int x = insetX; x < bare.width - insetX; ++x)
          middle.pixels.push_back(bare.at(x, y));
      }
      // The second arrangement starts 58.67 pt down the bare picture and at
      // the screen's top in context: the same drawing, a hundredth of a
      // pixel apart, so its edges' coverage may differ by a level or two.
      EXPECT_TRUE(findInside(context, middle, band == 0 ? 0 : 4)) << slug << " " << band;
    }
  }
}

// A paired Mac and CarPlay show an iPhone's activity from the 26 releases:
// the menu bar its compact views in a black capsule left of the status
// items, mirrored right to left; CarPlay the small family's platter beside
// its dock. An iPad's never reach either, and neither did an older system's.
TEST_F(Surfaces, TheMacsMenuBarAndCarPlayShowTheCompactViewsFrom26) {
  // The mean x of the pixels of one colour in a band of rows.
  const auto meanX = [](const ui::Raster& image, int top, int bottom, Rgb colour) {
    double sum = 0;
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const Rgb c = rgbAt(image, x, y);
        if (std::abs(c.r - colour.r) < 12 && std::abs(c.g - colour.g) < 12 && std::abs(c.b - colour.b) < 12) {
          sum += x;
          ++n;
        }
      }
    }
    return n > 0 ? sum / n : -1.0;
  };
  std::map<std::string, double> leadingAt;
  for (const char* direction : {"ltr", "rtl"}) {
    std::filesystem::remove_all(dir);
    const Json out = render({"--surfaces", "menu-bar,carplay", "--system-version", "26.0", "--scale", "1",
                             "--layout-direction", direction});
    EXPECT_TRUE(out["absent"].empty()) << out["absent"];
    const ui::Raster bar = picture("menu-bar.png"), car = picture("carplay.png");
    EXPECT_EQ(bar.width, 520);
    EXPECT_EQ(bar.height, 48);
    EXPECT_EQ(car.width, 800);
    EXPECT_EQ(car.height, 480);
    for (const char* key : {"menuBar", "carPlay"}) {
      std::vector<std::string> texts;
      for (const Json& e : out["accessibility"][key])
        texts.push_back(e["text"]);
      EXPECT_THAT(texts, ::testing::IsSupersetOf({"50%"})) << key;
    }
    // The menu bar's black capsule; the offer's blue percent on the car's platter.
    leadingAt[std::string("bar ") + direction] = meanX(bar, 3, 21, Rgb{0, 0, 0});
    leadingAt[std::string("car ") + direction] = meanX(car, 14, 100, Rgb{47, 123, 255});
  }
  // Left to right the capsule sits right of the middle, the status items
  // after it; right to left all of it is mirrored. The car's percent, in its
  // platter's lower leading corner, moves with the dock.
  EXPECT_GT(leadingAt["bar ltr"], 260);
  EXPECT_LT(leadingAt["bar rtl"], 260);
  EXPECT_LT(leadingAt["car ltr"], 400);
  EXPECT_GT(leadingAt["car rtl"], 400);
  for (const auto& [device, version] : {std::pair{"iphone-15-pro", "18.0"}, std::pair{"ipad-13", "26.0"}}) {
    std::filesystem::remove_all(dir);
    const Json out = render({"--surfaces", "menu-bar,carplay", "--system-version", version, "--device", device});
    EXPECT_TRUE(out["absent"].contains("menu-bar")) << device;
    EXPECT_TRUE(out["absent"].contains("carplay")) << device;
  }
}

// Reduced luminance runs no animations: on the Always-On display and on a
// watch with the wrist down the countdown reads to the minute, where the
// lock screen and the raised watch read the second.
TEST_F(Surfaces, WithReducedLuminanceTheCountdownReadsToTheMinute) {
  const std::string example = examplePath("offer-state.json");
  const auto timerOf = [](const Json& out, const char* key) {
    for (const Json& e : out["accessibility"][key]) {
      const std::string text = e["text"];
      if (e["kind"] == "text" && text.find(':') != std::string::npos) return text;
    }
    return std::string();
  };
  const std::vector<std::string> surfaces{"--surfaces", "always-on,smart-stack,smart-stack-wrist-down"};
  std::vector<std::string> args{"render", example, "--now",     "2026-12-16T15:05:23Z", "--json", "--scale",
                                "1",      "--out", dir.string()};
  args.insert(args.end(), surfaces.begin(), surfaces.end());
  const Json between = Json::parse(testing_support::runCli(args).out);
  EXPECT_EQ(timerOf(between, "lockScreen"), "1:54:37");
  EXPECT_EQ(timerOf(between, "smartStack"), "1:54:37");
  EXPECT_EQ(timerOf(between, "alwaysOn"), "1:55:00");
  EXPECT_EQ(timerOf(between, "smartStackWristDown"), "1:55:00");
  // Dimmed, as the watch dims with the wrist down.
  EXPECT_LT(meanLuminance(picture("smart-stack-wrist-down.png")), meanLuminance(picture("smart-stack.png")));
}

// Where a picture is a model's, it says so: each region --json names is
// marked on the picture in amber (nothing else is drawn in it), the same
// picture drawn with --no-marks has none and the same findings.
TEST_F(Surfaces, EachModelRegionNamedInJsonIsMarkedOnItsPicture) {
  struct Case {
    const char* state; // examples/ or examples/stress/
    std::vector<std::string> more;
    std::map<std::string, std::string> expected; // picture -> a rule one of its marks rests on
  };
  const std::string stress = std::string(OFFER_EXAMPLES_DIR) + "/stress/";
  const Case cases[] = {
      {"offer-state.json",
       {"--surfaces", "always-on"},
       {{"lock-screen", "text.standIn"}, {"minimal", "island.minimalPlacement"}, {"always-on", "alwaysOn.dimming"}}},
      {"stress/de-long.json", {}, {{"expanded", "island.geometry"}}},
      {"stress/fi-long.json", {}, {{"compact", "island.geometry"}}},
      {"offer-state.json",
       {"--surfaces", "menu-bar,carplay,smart-stack-wrist-down", "--system-version", "26.0"},
       {{"menu-bar", "menuBar.layout"},
        {"carplay", "carPlay.sizes"},
        {"smart-stack-wrist-down", "smartStack.wristDown"}}},
  };
  const auto amber = [](const ui::Raster& image) {
    int n = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const Rgb c = rgbAt(image, x, y);
        n += std::abs(c.r - 255) < 3 && std::abs(c.g - 176) < 4 && c.b < 4 ? 1 : 0;
      }
    }
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<std::string> args{"--scale", "1"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const std::string input = std::string(OFFER_EXAMPLES_DIR) + "/" + c.state;
    std::filesystem::remove_all(dir);
    const Json marked = render(args, input);
    std::map<std::string, int> amberMarked;
    for (const auto& [slug, rule] : c.expected) {
      ASSERT_TRUE(marked["models"].contains(slug)) << slug << " " << marked["models"];
      bool found = false;
      const ui::Raster image = picture(slug + ".png");
      for (const Json& m : marked["models"][slug]) {
        found = found || m["rule"] == rule;
        const Json& r = m["region"];
        EXPECT_GE(r["x"].get<double>(), -0.01) << slug;
        EXPECT_LE(r["x"].get<double>() + r["width"].get<double>(), image.width + 0.01) << slug;
        EXPECT_LE(r["y"].get<double>() + r["height"].get<double>(), image.height + 0.01) << slug;
      }
      EXPECT_TRUE(found) << slug << " has no mark on " << rule;
      amberMarked[slug] = amber(image);
      EXPECT_GT(amberMarked[slug], 20) << slug;
    }
    std::filesystem::remove_all(dir);
    args.push_back("--no-marks");
    const Json plain = render(args, input);
    for (const auto& [slug, rule] : c.expected)
      EXPECT_EQ(amber(picture(slug + ".png")), 0) << slug;
    // The marks are drawn over copies: every finding is the same.
    EXPECT_EQ(plain["diagnostics"], marked["diagnostics"]);
    EXPECT_EQ(plain["models"], marked["models"]);
  }
}

// A headline the stand-in font breaks 1.3 % short of one line is drawn both
// ways: as measured, two lines on a 155-pt card, and as the system font may
// set it, one line on a card 24 pt shorter; the wider card holds it on one
// line already and has no other outcome.
TEST_F(Surfaces, ATextWithinTheStandInsMarginIsDrawnBothWays) {
  const Json out = render({"--scale", "1"});
  ASSERT_EQ(out["otherOutcomes"].size(), 1u) << out["otherOutcomes"];
  const Json& other = out["otherOutcomes"][0];
  EXPECT_EQ(other["picture"], "lock-screen");
  EXPECT_EQ(other["texts"][0]["text"], "Your 3D studio is almost ready");
  EXPECT_NEAR(other["texts"][0]["widthScale"].get<double>(), 1 / 1.013, 0.002);
  const ui::Raster asMeasured = picture("lock-screen.png"), asMaybe = picture("lock-screen-other-outcome.png");
  EXPECT_EQ(asMeasured.width, asMaybe.width);
  EXPECT_NEAR(asMeasured.height - asMaybe.height, 24, 1.5) << "155 pt of card against 130.67";
  EXPECT_EQ(asMaybe.height, static_cast<int>(other["size"]["height"].get<double>()));
  std::filesystem::remove_all(dir);
  const Json wider = render({"--scale", "1", "--device", "iphone-15-pro-max"});
  EXPECT_TRUE(wider["otherOutcomes"].empty());
  EXPECT_FALSE(written("lock-screen-other-outcome.png"));
}

// A backdrop is one picture of the whole screen: each bare picture shows
// the part it covers, so in context it lies on the screen's own backdrop
// pixel for pixel, the plain one as before. The lock screen shows the
// wallpaper alone; the island pictures, over the Home Screen or an app,
// show what is there.
TEST_F(Surfaces, EachBackdropLiesUnderTheBarePictureAsOnTheScreen) {
  std::map<std::string, std::map<std::string, std::string>> files; // backdrop -> slug -> bytes
  for (const char* backdrop : {"plain", "light-wallpaper", "dark-wallpaper", "home-screen", "light-app"}) {
    std::filesystem::remove_all(dir);
    render({"--context", "--scale", "1", "--backdrop", backdrop});
    for (const char* slug : {"lock-screen", "expanded", "minimal"}) {
      SCOPED_TRACE(std::string(backdrop) + " " + slug);
      files[backdrop][slug] = read(std::string(slug) + ".png");
      const ui::Raster bare = picture(std::string(slug) + ".png");
      const ui::Raster context = picture(std::string(slug) + "-in-context.png");
      // The minimal view's first arrangement: its last row of pixels is part
      // the second's, which is a screen of its own.
      const int height = std::string(slug) == "minimal" ? bare.height / 2 - 1 : bare.height;
      // Clear of the display's corners, the whole width between them.
      const int insetX = 70;
      ui::Raster part;
      part.width = bare.width - 2 * insetX;
      part.height = height;
      for (int y = 0; y < height; ++y) {
        for (int x = insetX; x < bare.width - insetX; ++x)
          part.pixels.push_back(bare.at(x, y));
      }
      EXPECT_TRUE(findInside(context, part));
    }
  }
  for (const char* backdrop : {"light-wallpaper", "dark-wallpaper", "home-screen", "light-app"}) {
    for (const char* slug : {"lock-screen", "expanded", "minimal"})
      EXPECT_NE(files[backdrop][slug], files["plain"][slug]) << backdrop << " " << slug;
  }
  EXPECT_EQ(files["home-screen"]["lock-screen"], files["dark-wallpaper"]["lock-screen"]);
  EXPECT_EQ(files["light-app"]["lock-screen"], files["light-wallpaper"]["lock-screen"]);
  EXPECT_NE(files["home-screen"]["expanded"], files["dark-wallpaper"]["expanded"]);
  const testing_support::CliRun wrong = testing_support::runCli({"render", "--backdrop", "beach"});
  EXPECT_EQ(wrong.status, 64);
}

// Guides are drawn over the pictures only when asked, in a colour nothing
// else is drawn in, and change no finding: the pixels findings are read
// from never hold them. Without them the island is black on black around
// the camera, as the phone shows it.
TEST_F(Surfaces, GuidesAreDrawnOnlyWhenAskedAndChangeNoFinding) {
  const auto magentaPixels = [](const ui::Raster& image) {
    std::size_t n = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const Rgb c = rgbAt(image, x, y);
        // Magenta's hue, however faint an edge's coverage makes it.
        n += c.r - c.g > 60 && c.b - c.g > 60 && std::abs(c.r - c.b) < 40 ? 1 : 0;
      }
    }
    return n;
  };
  const char* slugs[] = {"lock-screen", "expanded", "compact", "minimal"};
  const Json plain = render({"--scale", "2"});
  std::map<std::string, ui::Raster> bare;
  for (const char* slug : slugs)
    bare[slug] = picture(std::string(slug) + ".png");
  const Json guided = render({"--scale", "2", "--guides"});
  EXPECT_EQ(guided["diagnostics"], plain["diagnostics"]);
  for (const char* slug : slugs) {
    SCOPED_TRACE(slug);
    EXPECT_EQ(magentaPixels(bare[slug]), 0U);
    EXPECT_GT(magentaPixels(picture(std::string(slug) + ".png")), 100U);
  }
  // The lock screen's content margin: 14 pt inside the card, which sits
  // 11 pt from the screen's edge; at mid-height, at scale 2.
  const ui::Raster lockScreen = picture("lock-screen.png");
  const auto magentaAt = [&](int x) {
    const Rgb c = rgbAt(lockScreen, x, lockScreen.height / 2);
    return c.r - c.g > 60 && c.b - c.g > 60;
  };
  EXPECT_TRUE(magentaAt(2 * (11 + 14)) || magentaAt(2 * (11 + 14) - 1));
  EXPECT_FALSE(magentaAt(2 * (11 + 14) + 4));
  // The camera (126 × 36.67 pt from the island's top, 11 pt down) and just
  // below it, across its bottom edge: all black, no outline drawn.
  const ui::Raster& expanded = bare["expanded"];
  const int centre = expanded.width / 2;
  for (int y = 2 * 30; y < 2 * 50; ++y) {
    for (int x = centre - 2 * 40; x < centre + 2 * 40; ++x)
      ASSERT_EQ(rgbAt(expanded, x, y), (Rgb{0, 0, 0})) << x << "," << y;
  }
}

// The device around each picture in context, at scale 1: no square screen
// corner inside the rounded display, the island on the lock screen of a
// phone that has one, and each kind of status bar's time where that device
// puts it, mirrored in a right-to-left interface.
TEST_F(Surfaces, InContextTheDeviceIsDrawnAsItsKindLaysItOut) {
  struct Case {
    const char* device;
    double screenWidth;
    bool rounded, island;
  };
  const Case cases[] = {
      {"iphone-15-pro", 393, true, true},
      {"iphone-se", 375, false, false},
      {"ipad-11", 1194, true, false},
  };
  constexpr double bezel = 14, homeButtonBezel = 64;
  // The body's colour (sRGB 0.05, 0.05, 0.06), told apart from StandBy's black.
  const auto isBezel = [](Rgb c) {
    return std::abs(c.r - 13) <= 1 && std::abs(c.g - 13) <= 1 && std::abs(c.b - 15) <= 1;
  };
  // The columns of the banner's status bar that hold white ink, from the screen's left edge.
  const auto inkColumns = [&](const ui::Raster& image, double top, double width) {
    std::vector<int> columns;
    for (int px = 0; px < static_cast<int>(width); ++px) {
      for (int py = static_cast<int>(top); py < static_cast<int>(top + 20); ++py) {
        const Rgb p = rgbAt(image, px + static_cast<int>(bezel), py);
        if (p.r > 200 && p.g > 200 && p.b > 200) {
          columns.push_back(px);
          break;
        }
      }
    }
    return columns;
  };
  for (const Case& c : cases) {
    for (const bool rtl : {false, true}) {
      SCOPED_TRACE(std::string(c.device) + (rtl ? " rtl" : " ltr"));
      std::filesystem::remove_all(dir);
      render({"--device", c.device, "--surfaces", "all", "--context", "--scale", "1", "--layout-direction",
              rtl ? "rtl" : "ltr"},
             examplePath("push-start.json"));
      const double top = c.island || c.rounded ? bezel : homeButtonBezel;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with("-in-context.png") || name.starts_with("smart-stack")) continue;
        const ui::Raster image = picture(name);
        const bool landscape = image.width > image.height;
        const int x = static_cast<int>(landscape && !c.rounded ? homeButtonBezel : bezel);
        const int y = static_cast<int>(landscape ? bezel : top);
        // Just inside the screen's top-left corner: the bezel where the
        // display is rounded, the screen where it is square.
        EXPECT_EQ(isBezel(rgbAt(image, x + 1, y + 1)), c.rounded) << name;
      }
      const ui::Raster lock = picture("lock-screen-in-context.png");
      const Rgb islandAt = rgbAt(lock, static_cast<int>(bezel + c.screenWidth / 2), static_cast<int>(bezel + 11 + 18));
      EXPECT_EQ(islandAt == (Rgb{0, 0, 0}), c.island) << "the island on the lock screen";
      if (c.island) continue;

      const std::vector<int> ink = inkColumns(picture("banner-in-context.png"), top, c.screenWidth);
      ASSERT_FALSE(ink.empty());
      const auto within = [&](double from, double to) {
        return std::count_if(ink.begin(), ink.end(), [&](int px) { return px >= from && px < to; });
      };
      if (!c.rounded) {
        // A Home button's phone: the time centred, whatever the direction.
        EXPECT_GT(within(c.screenWidth / 2 - 12, c.screenWidth / 2 + 12), 10);
      } else {
        // An iPad: the time and the date at the leading edge, wider than the
        // indicators at the trailing one.
        const double edge = 160;
        const auto leading = rtl ? within(c.screenWidth - edge, c.screenWidth) : within(0, edge);
        const auto trailing = rtl ? within(0, edge) : within(c.screenWidth - edge, c.screenWidth);
        EXPECT_GT(leading, 80);
        EXPECT_LT(trailing, 60);
        EXPECT_EQ(within(edge, c.screenWidth - edge), 0);
      }
    }
  }
}

TEST_F(Surfaces, ContrastIsReadFromThePixelsBehindEachText) {
  const Json out = render({"--presentation", "lock-screen", "--surfaces", "standby-night,always-on", "--scale", "3"});
  const std::map<std::string, std::string> files{
      {"lockScreen", "lock-screen.png"}, {"standbyNight", "standby-night.png"}, {"alwaysOn", "always-on.png"}};
  std::size_t below = 0;
  for (const auto& [key, file] : files) {
    const ui::Raster image = picture(file);
    for (const Json& e : out["accessibility"][key]) {
      if (e["kind"] != "text") continue;
      // The two commonest colours of the text's box: its background and its
      // glyphs' solid cores.
      const Json& f = e["frame"];
      std::map<std::uint32_t, int> counts;
      for (int y = static_cast<int>(f["y"].get<double>() * 3) + 1;
           y < static_cast<int>((f["y"].get<double>() + f["height"].get<double>()) * 3) - 1; ++y) {
        for (int x = static_cast<int>(f["x"].get<double>() * 3) + 1;
             x < static_cast<int>((f["x"].get<double>() + f["width"].get<double>()) * 3) - 1; ++x) {
          ++counts[image.at(x, y) & 0xffffff];
        }
      }
      std::vector<std::pair<int, std::uint32_t>> ranked;
      for (const auto& [colour, n] : counts)
        ranked.emplace_back(n, colour);
      std::sort(ranked.rbegin(), ranked.rend());
      ASSERT_GE(ranked.size(), 2u) << e;
      auto color = [](std::uint32_t p) {
        return ui::Color::sRGB(((p >> 16) & 0xff) / 255.0, ((p >> 8) & 0xff) / 255.0, (p & 0xff) / 255.0);
      };
      const double measured = ui::contrastRatio(color(ranked[0].second), color(ranked[1].second));
      EXPECT_NEAR(e["contrast"].get<double>(), measured, 0.2) << key << " " << e;
      if (e["contrast"].get<double>() < e["required"].get<double>()) {
        ++below;
        const std::string pair = e["foreground"].get<std::string>() + " on " + e["background"].get<std::string>();
        const bool found =
            std::any_of(out["diagnostics"].begin(), out["diagnostics"].end(), [&, &key = key](const Json& d) {
              return d["code"] == "a11y.contrast" && d["presentation"] == key && d["figures"]["name"] == pair;
            });
        EXPECT_TRUE(found) << key << " " << e;
      }
    }
  }
  // White 13-pt text on the accent blue, and Night Mode's dim reds.
  EXPECT_GE(below, 2u);
}

// The background behind a text is kept per rebuild with the bars empty; a
// text a bar's fill reaches must still be read against the fill. Each case is
// read twice: the second reading takes the kept background.
TEST(Contrast, ATextOverABarIsReadAgainstWhatTheFillLeavesBehindIt) {
  const ui::Color track = ui::Color::sRGB(0.2, 0.2, 0.2), fill = ui::Color::sRGB(1, 1, 1);
  const ui::Color white = ui::Color::white();
  struct Case {
    double fraction;
    bool fromRight;
    bool behindIsFill; // the text's box, x 10 to 30 of the bar's 0 to 100
  };
  const Case cases[] = {
      {0.0, false, false}, {0.05, false, false}, {0.1, false, false}, {0.2, false, false}, {0.5, false, true},
      {1.0, false, true},  {0.5, true, false},   {0.75, true, false}, {0.95, true, true},  {1.0, true, true},
  };
  for (const Case& c : cases) {
    for (int reading = 0; reading < 2; ++reading) {
      simulator::Stage stage;
      stage.size = {100, 20};
      ui::LaidOutNode root;
      root.frame = {{0, 0}, {100, 20}};
      ui::LaidOutNode bar;
      bar.frame = {{0, 0}, {100, 20}};
      bar.drawable = ui::drawable::ProgressBar{
          .fraction = c.fraction, .track = track, .fill = fill, .fillsFromRight = c.fromRight};
      ui::drawable::Text label;
      label.string = "12:34";
      label.color = white;
      label.font.size = 17;
      ui::LaidOutNode shown;
      shown.frame = {{10, 4}, {20, 12}};
      shown.drawable = label;
      root.children = {bar, shown};
      simulator::stage::Content content;
      content.root = root;
      content.presentation = simulator::Presentation::lockScreen;
      stage.items.push_back(content);
      const simulator::Accessibility read = simulator::accessibilityOf(stage, "lockScreen");
      const auto text = std::find_if(read.elements.begin(), read.elements.end(),
                                     [](const simulator::AccessibleElement& e) { return e.text == "12:34"; });
      ASSERT_NE(text, read.elements.end());
      EXPECT_EQ(simulator::hexColor(text->background), simulator::hexColor(c.behindIsFill ? fill : track))
          << c.fraction << (c.fromRight ? " from the right" : "") << " reading " << reading;
    }
  }
}

// A filled symbol on whole pixels covers most of its own frame; what it is
// read against is what lies under it, never its own colour.
TEST(Contrast, ASymbolIsReadAgainstWhatIsUnderIt) {
  const ui::Color platter = ui::Color::sRGB(33 / 255.0, 33 / 255.0, 35 / 255.0),
                  accent = ui::Color::sRGB(47 / 255.0, 123 / 255.0, 1);
  for (const double x : {17.0, 17.4}) {
    simulator::Stage stage;
    stage.size = {60, 40};
    stage.items.push_back(simulator::stage::Fill{ui::Path::rect(ui::Rect{{0, 0}, stage.size}), platter});
    ui::LaidOutNode symbol;
    symbol.frame = {{x, 10}, {14, 14}};
    symbol.drawable = ui::drawable::Symbol{"clock.fill", ui::Font::system(14, ui::FontWeight::semibold), accent};
    simulator::stage::Content content;
    content.root = symbol;
    content.presentation = simulator::Presentation::smartStack;
    stage.items.push_back(content);
    const simulator::Accessibility read = simulator::accessibilityOf(stage, "smartStack");
    ASSERT_EQ(read.elements.size(), 1u);
    EXPECT_EQ(simulator::hexColor(read.elements[0].background), simulator::hexColor(platter)) << "at x " << x;
    EXPECT_GT(read.elements[0].contrast, 3) << "at x " << x;
  }
}

// The original fault: with a blank percent the clock symbol stands in for
// it, and every place that shows it reads it against its own background.
TEST_F(Surfaces, TheClockSymbolOfABlankPercentIsReadAgainstItsBackground) {
  const std::string blank = (dir / "blank.json").string();
  std::ofstream(blank) << R"({"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "x", "percentOffText": " "})";
  const Json out = render({"--surfaces", "smart-stack", "--system-version", "18.0"}, blank);
  const std::map<std::string, std::string> behind{
      {"compactLeading", "#000000"}, {"minimal", "#000000"}, {"smartStack", "#212123"}};
  for (const auto& [key, colour] : behind) {
    std::size_t symbols = 0;
    for (const Json& e : out["accessibility"][key]) {
      if (e["text"] != "clock.fill") continue;
      ++symbols;
      EXPECT_EQ(e["background"], colour) << key;
      EXPECT_GE(e["contrast"].get<double>(), e["required"].get<double>()) << key;
    }
    EXPECT_GE(symbols, 1u) << key;
  }
  for (const Json& d : out["diagnostics"])
    EXPECT_FALSE(d["code"] == "a11y.contrast" && d["figures"]["shown"] == "clock.fill") << d;
}

TEST(ColorMath, ContrastAndBlendsAreWhatTheCanvasDraws) {
  EXPECT_NEAR(ui::contrastRatio(ui::Color::white(), ui::Color::black()), 21, 1e-9);
  EXPECT_NEAR(ui::contrastRatio(ui::Color::sRGB(0x77 / 255.0, 0x77 / 255.0, 0x77 / 255.0), ui::Color::white()), 4.48,
              0.01);
  struct Case {
    ui::Color backdrop, source;
    ui::BlendMode mode;
  };
  const Case cases[] = {
      {ui::Color::sRGB(0.18, 0.48, 1), ui::Color::sRGB(0.5, 0.5, 0.5), ui::BlendMode::multiply},
      {ui::Color::sRGB(0.18, 0.48, 1), ui::Color::white(), ui::BlendMode::greyscale},
      {ui::Color::sRGB(0.9, 0.2, 0.1), ui::Color::sRGB(1, 0, 0), ui::BlendMode::multiply},
      {ui::Color::sRGB(0.9, 0.2, 0.1), ui::Color::white().opacity(0.5), ui::BlendMode::greyscale},
  };
  for (const Case& c : cases) {
    const ui::Raster drawn = ui::drawRaster({4, 4}, 1, [&](ui::Canvas& canvas) {
      canvas.fill(ui::Path::rect({{0, 0}, {4, 4}}), c.backdrop);
      canvas.blend(ui::Path::rect({{0, 0}, {4, 4}}), c.source, c.mode);
    });
    const ui::Color expected = ui::blended(c.backdrop, c.source, c.mode);
    const Rgb pixel = rgbAt(drawn, 2, 2);
    EXPECT_NEAR(pixel.r / 255.0, expected.red, 2.0 / 255) << static_cast<int>(c.mode);
    EXPECT_NEAR(pixel.g / 255.0, expected.green, 2.0 / 255) << static_cast<int>(c.mode);
    EXPECT_NEAR(pixel.b / 255.0, expected.blue, 2.0 / 255) << static_cast<int>(c.mode);
  }
}

TEST_F(Surfaces, AnAlertIsShownAsItArrivesAndGoneFiveSecondsLater) {
  const std::string scenario = R"({"start": {"at": "2026-12-16T15:00:00Z", "content-state":
      {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "$4.99/week", "percentOffText": "50% OFF"}},
    "pushes": [{"receivedAt": "2026-12-16T16:00:00Z", "payload": {"aps": {"timestamp": 1797436800, "event": "update",
      "content-state": {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "$4.99/week", "percentOffText": "60% OFF"},
      "alert": {"title": "60% off now", "body": "One hour left"}}}}]})";
  const testing_support::CliRun r =
      testing_support::runCli({"timeline", file("s.json", scenario), "--json", "--device", "iphone-se", "--surfaces",
                               "banner", "--out", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json out = Json::parse(r.out);
  std::map<std::string, Json> frames;
  for (const Json& f : out["frames"])
    frames[f["at"]] = f;
  ASSERT_TRUE(frames.contains("2026-12-16T16:00:00Z"));
  ASSERT_TRUE(frames.contains("2026-12-16T16:00:05Z"));
  const Json& alerting = frames["2026-12-16T16:00:00Z"];
  EXPECT_TRUE(alerting["alerting"].get<bool>());
  EXPECT_EQ(alerting["alert"]["title"], "60% off now");
  EXPECT_EQ(alerting["alert"]["body"], "One hour left");
  EXPECT_FALSE(frames["2026-12-16T16:00:05Z"]["alerting"].get<bool>());
  EXPECT_FALSE(frames["2026-12-16T15:00:00Z"]["alerting"].get<bool>());
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "2026-12-16T160000Z-banner.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "2026-12-16T160005Z-banner.png"));
}

TEST_F(Surfaces, EachFrameOfATimelineShowsTheSurfacesAsTheyReadThen) {
  const testing_support::CliRun r =
      testing_support::runCli({"timeline", examplePath("scenario-ends-cleanly.json"), "--json", "--surfaces", "all",
                               "--out", (dir / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json out = Json::parse(r.out);
  std::size_t compared = 0;
  for (const Json& frame : out["frames"]) {
    const Json& p = frame["presentations"];
    if (p["lockScreen"].is_null()) continue;
    // The surfaces drawn from the lock screen read as it does, countdown
    // and bar, at every instant: a frame never shows an earlier frame's.
    for (const char* surface : {"standby", "standbyNight"}) {
      EXPECT_EQ(p[surface], p["lockScreen"]) << frame["at"] << " " << surface;
    }
    // The Always-On display too, but for its countdown, which reads to the
    // minute there (rule alwaysOn.timer).
    Json lockScreen = p["lockScreen"], alwaysOn = p["alwaysOn"];
    for (Json* texts : {&lockScreen["texts"], &alwaysOn["texts"]}) {
      for (Json& t : *texts) {
        if (t.get<std::string>().find(':') == std::string::npos) continue;
        if (texts == &alwaysOn["texts"]) {
          EXPECT_TRUE(t.get<std::string>().ends_with("00")) << frame["at"] << " " << t;
        }
        t = "countdown";
      }
    }
    EXPECT_EQ(alwaysOn, lockScreen) << frame["at"];
    if (!p["compactTrailing"].is_null()) {
      for (const Json& text : p["compactTrailing"]["texts"]) {
        EXPECT_THAT(p["smartStack"]["texts"], ::testing::Contains(text)) << frame["at"];
      }
    }
    ++compared;
  }
  EXPECT_GE(compared, 4u);
  // The ended activity reads the same at 17:00:01 and 17:59:59, but the
  // watch's clock does not: a frame never takes the earlier frame's watch.
  EXPECT_NE(read("out/2026-12-16T170001Z-smart-stack.png"), read("out/2026-12-16T175959Z-smart-stack.png"));
}

TEST_F(Surfaces, TheKeylineIsDrawnOnlyInTheDarkAppearance) {
  render({"--presentation", "expanded", "--scale", "1"});
  const std::string dark = read("expanded.png");
  render({"--presentation", "expanded", "--scale", "1", "--appearance", "light"});
  EXPECT_NE(read("expanded.png"), dark);
  // The card sets its own background: the same in both.
  render({"--presentation", "lock-screen", "--scale", "1"});
  const std::string lockDark = read("lock-screen.png");
  render({"--presentation", "lock-screen", "--scale", "1", "--appearance", "light"});
  EXPECT_EQ(read("lock-screen.png"), lockDark);
}

} // namespace
