#include "simulator/device/device.hpp"

#include "simulator/findings/describe.hpp"
#include "simulator/rules.hpp"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace simulator {

namespace {
std::string slug(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::tolower(u));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-')
    out.pop_back();
  return out;
}
} // namespace

namespace pages = rules::pages;
using Source = DeviceProfile::Source;

// Where the device table's figures come from; each row names one per figure.
constexpr Source screenPublished{
    pages::higLayout, "The layout guidance's table of device screens gives this screen's size in points and its scale "
                      "factor, the pixels a point."};
constexpr Source cardPublished{pages::higLiveActivities,
                               "The Live Activity specifications give this width to the lock-screen and expanded "
                               "presentations on a screen of this size."};
constexpr Source cardFromIslandTable{
    pages::higLiveActivities,
    "The specifications' table of Dynamic Island widths by phone gives this expanded width for this phone. Its screen "
    "has no row in the size table, so the lock-screen width is taken equal to it, as on every screen that has one."};
constexpr Source cardModel{{},
                           "Not published for this screen: the width keeps the 22 points the published phones leave "
                           "beside the card (393 − 371 = 430 − 408)."};
constexpr Source iPadCardPublished{
    pages::higLiveActivities, "The iPad specifications give the lock-screen presentation this width on this screen."};
constexpr Source compactPublished{pages::higLiveActivities,
                                  "The specifications give the compact leading and trailing views this size on this "
                                  "screen, and the island this compact width."};
constexpr Source compactFromIslandWidth{
    pages::higLiveActivities,
    "The table of island widths gives this phone the compact width of the phone with the published compact size, so it "
    "has the same island and the same compact size."};
constexpr Source islandPhone{
    pages::higLiveActivities,
    "The table of island widths lists this phone, so it has a Dynamic Island; Always-On is on "
    "the Pro phones (rule alwaysOn.devices) and StandBy on every phone (rule version.standBy)."};
constexpr Source noIslandPhone{{},
                               "The table of island widths does not list this phone, so it has no Dynamic Island; no "
                               "Always-On display, which is a Pro phone's; StandBy, which every phone on 17.0 has."};
constexpr Source iPadFeatures{
    {},
    "An iPad has no Dynamic Island and no Always-On display; StandBy is documented only as an "
    "iPhone's (rule standby.devices)."};

// The phones' island hardware is the same; the larger phones are wider only.
// The shared figures are the rulebook's (island.*, presentation.*); the
// island's top, camera, margins and gaps are a model (rule island.geometry,
// docs/island-model.md).
const std::vector<DeviceProfile>& deviceProfiles() {
  struct Device {
    std::string_view name, slug;
    double screenWidth, screenHeight, cardWidth, compactSide, displayCorners, scale = 3;
    Source card, island = {}, features = islandPhone;
    DeviceProfile::Kind kind = DeviceProfile::Kind::phone;
    bool dynamicIsland = true, alwaysOn = true, standBy = true;
  };
  auto profile = [](const Device& d) {
    return DeviceProfile{.name = std::string(d.name),
                         .slug = std::string(d.slug),
                         .screen = {.width = d.screenWidth, .height = d.screenHeight},
                         .scale = d.scale,
                         .kind = d.kind,
                         .screenSource = screenPublished,
                         .cardSource = d.card,
                         .islandSource = d.island,
                         .featureSource = d.features,
                         .displayCornerRadius = d.displayCorners,
                         .dynamicIsland = d.dynamicIsland,
                         .alwaysOn = d.alwaysOn,
                         .standBy = d.standBy,
                         .lockScreenWidth = d.cardWidth,
                         .lockScreenMinHeight = rules::presentationMinHeight,
                         .lockScreenMaxHeight = rules::presentationMaxHeight,
                         .islandTop = 11,
                         .camera = {.width = 126, .height = rules::compactHeight},
                         .expandedWidth = d.cardWidth,
                         .expandedMinHeight = rules::presentationMinHeight,
                         .expandedMaxHeight = rules::presentationMaxHeight,
                         .expandedCornerRadius = rules::islandCornerRadius,
                         .expandedMargins = {.top = 12, .leading = 18, .bottom = 14, .trailing = 18},
                         .expandedCameraGap = 4,
                         .compactSide = d.compactSide,
                         .compactHeight = rules::compactHeight,
                         .compactOuterMargin = 8,
                         .compactInnerMargin = 4,
                         .minimalMinWidth = rules::minimalMinWidth,
                         .minimalMaxWidth = rules::minimalMaxWidth,
                         .minimalHeight = rules::compactHeight,
                         .minimalMargin = 6,
                         .minimalDetachedGap = 6};
  };
  using K = DeviceProfile::Kind;
  static const std::vector<DeviceProfile> profiles{
      profile({.name = "iPhone 15 Pro",
               .slug = "iphone-15-pro",
               .screenWidth = 393,
               .screenHeight = 852,
               .cardWidth = 371,
               .compactSide = 52.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished}),
      profile({.name = "iPhone 15 Pro Max",
               .slug = "iphone-15-pro-max",
               .screenWidth = 430,
               .screenHeight = 932,
               .cardWidth = 408,
               .compactSide = 62.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished}),
      profile({.name = "iPhone 16 Pro",
               .slug = "iphone-16-pro",
               .screenWidth = 402,
               .screenHeight = 874,
               .cardWidth = 371,
               .compactSide = 52.33,
               .displayCorners = 62,
               .card = cardFromIslandTable,
               .island = compactFromIslandWidth}),
      profile({.name = "iPhone 16 Pro Max",
               .slug = "iphone-16-pro-max",
               .screenWidth = 440,
               .screenHeight = 956,
               .cardWidth = 408,
               .compactSide = 62.33,
               .displayCorners = 62,
               .card = cardFromIslandTable,
               .island = compactFromIslandWidth}),
      profile({.name = "iPhone SE",
               .slug = "iphone-se",
               .screenWidth = 375,
               .screenHeight = 667,
               .cardWidth = 353,
               .compactSide = 52.33,
               .displayCorners = 0,
               .scale = 2,
               .card = cardModel,
               .features = noIslandPhone,
               .dynamicIsland = false,
               .alwaysOn = false}),
      profile({.name = "iPad Air 13-inch",
               .slug = "ipad-13",
               .screenWidth = 1366,
               .screenHeight = 1024,
               .cardWidth = 500,
               .compactSide = 52.33,
               .displayCorners = 18,
               .scale = 2,
               .card = iPadCardPublished,
               .features = iPadFeatures,
               .kind = K::iPad,
               .dynamicIsland = false,
               .alwaysOn = false,
               .standBy = false}),
      profile({.name = "iPad Pro 11-inch (4th generation)",
               .slug = "ipad-11",
               .screenWidth = 1194,
               .screenHeight = 834,
               .cardWidth = 425,
               .compactSide = 52.33,
               .displayCorners = 18,
               .scale = 2,
               .card = iPadCardPublished,
               .features = iPadFeatures,
               .kind = K::iPad,
               .dynamicIsland = false,
               .alwaysOn = false,
               .standBy = false}),
  };
  return profiles;
}

platform::system::OperatingSystemVersion DeviceProfile::liveActivitiesSince() const {
  return kind == Kind::iPad ? rules::liveActivitiesOnIPadSince : rules::liveActivitiesSince;
}

std::vector<DeviceRule> deviceRules() {
  std::vector<DeviceRule> out;
  const auto trimmed = [](double v) {
    std::string text = points(v);
    return text.substr(0, text.size() - 3);
  };
  for (const DeviceProfile& d : deviceProfiles()) {
    const std::string at = "device." + d.slug + ".";
    auto add = [&](const std::string& figure, const std::string& what, const std::string& value, const Source& source) {
      out.push_back(DeviceRule{at + figure, d.name + ": " + what, value, source.page, source.basis});
    };
    add("screen", "the screen",
        trimmed(d.screen.width) + " × " + points(d.screen.height) + " at @" + trimmed(d.scale) + "x", d.screenSource);
    add("card", d.dynamicIsland ? "the lock-screen and expanded width" : "the lock-screen width",
        points(d.lockScreenWidth), d.cardSource);
    if (d.dynamicIsland) {
      add("compact", "each compact view by default, and the compact island with them",
          trimmed(d.compactSide) + " × " + points(d.compactHeight) + "; island " + points(d.compactDefaultWidth()),
          d.islandSource);
    }
    std::string features;
    for (const auto& [has, what] : {std::pair{d.dynamicIsland, "Dynamic Island"}, std::pair{d.alwaysOn, "Always-On"},
                                    std::pair{d.standBy, "StandBy"}}) {
      if (has) features += (features.empty() ? "" : ", ") + std::string(what);
    }
    add("features", "what it has", features.empty() ? "none of the Dynamic Island, Always-On and StandBy" : features,
        d.featureSource);
  }
  for (const WatchProfile& w : watchProfiles()) {
    const std::string at = "watch." + std::to_string(w.millimetres) + "mm.";
    const std::string what = "a " + w.name + " watch: ";
    out.push_back(DeviceRule{at + "screen", what + "the screen",
                             trimmed(w.screen.width) + " × " + points(w.screen.height), pages::higLayout,
                             "The layout guidance's table of watch screens gives this case's size."});
    out.push_back(
        DeviceRule{at + "platter", what + "the Smart Stack's platter",
                   trimmed(w.platter.width) + " × " + points(w.platter.height), pages::higWidgets,
                   "The widget guidance gives a watchOS widget this size on this case, and Live Activities in "
                   "the Smart Stack take a widget's size (rule smartStack.layout)."});
    out.push_back(DeviceRule{at + "corners",
                             what + "the display's rounded corners",
                             points(w.displayCornerRadius),
                             {},
                             "Not published: a fifth of the screen's width, as the rounded screens read in the "
                             "platform's pictures. They only frame the picture; no finding depends on them."});
  }
  return out;
}

const DeviceProfile& defaultDeviceProfile() { return deviceProfiles().front(); }

// Screens from the layout guidance's table of watch screens; platters from
// the widget guidance's table of watchOS widget sizes, since "Live Activities
// in the Smart Stack use the same dimensions as watchOS widgets". The
// display's corners are a model: a fifth of the screen's width, which is how
// the rounded screens of every case read in the platform's own pictures.
const std::vector<WatchProfile>& watchProfiles() {
  static const std::vector<WatchProfile> profiles = [] {
    struct Row {
      int mm;
      platform::toolkit::Size screen, platter;
    };
    std::vector<WatchProfile> out;
    for (const Row& r :
         {Row{40, {162, 197}, {152, 69.5}}, Row{41, {176, 215}, {165, 72.5}}, Row{42, {187, 223}, {176, 72.5}},
          Row{44, {184, 224}, {173, 76.5}}, Row{45, {198, 242}, {184, 80.5}}, Row{46, {208, 248}, {194, 80.5}},
          Row{49, {205, 251}, {191, 81.5}}}) {
      out.push_back(WatchProfile{.millimetres = r.mm,
                                 .name = std::to_string(r.mm) + " mm",
                                 .screen = r.screen,
                                 .platter = r.platter,
                                 .displayCornerRadius = std::round(r.screen.width / 5)});
    }
    return out;
  }();
  return profiles;
}

const WatchProfile& defaultWatchProfile() { return watchProfiles().front(); }

std::optional<WatchProfile> findWatchProfile(std::string_view name) {
  std::string digits;
  for (char c : name) {
    if (c == ' ') continue;
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (digits.ends_with("mm")) digits.resize(digits.size() - 2);
  for (const WatchProfile& w : watchProfiles()) {
    if (digits == std::to_string(w.millimetres)) return w;
  }
  return std::nullopt;
}

std::string watchProfileNames() {
  std::string names;
  for (const WatchProfile& w : watchProfiles())
    names += (names.empty() ? "" : ", ") + w.name;
  return names;
}

std::string deviceProfileNames() {
  std::string names;
  for (const DeviceProfile& p : deviceProfiles())
    names += (names.empty() ? "" : ", ") + p.name + " (" + p.slug + ")";
  return names;
}

std::string_view name(platform::toolkit::LayoutDirection direction) {
  return direction == platform::toolkit::LayoutDirection::rightToLeft ? "rtl" : "ltr";
}

std::optional<platform::toolkit::LayoutDirection> layoutDirectionNamed(std::string_view text) {
  if (text == "ltr") return platform::toolkit::LayoutDirection::leftToRight;
  if (text == "rtl") return platform::toolkit::LayoutDirection::rightToLeft;
  return std::nullopt;
}

std::string_view name(Appearance appearance) { return appearance == Appearance::light ? "light" : "dark"; }

std::optional<Appearance> appearanceNamed(std::string_view text) {
  if (text == "dark") return Appearance::dark;
  if (text == "light") return Appearance::light;
  return std::nullopt;
}

std::vector<std::string> deviceProfileSlugs() {
  std::vector<std::string> slugs;
  for (const DeviceProfile& p : deviceProfiles())
    slugs.push_back(p.slug);
  return slugs;
}

std::optional<DeviceProfile> findDeviceProfile(std::string_view name) {
  const std::string wanted = slug(name);
  for (const DeviceProfile& p : deviceProfiles()) {
    if (slug(p.name) == wanted || p.slug == wanted) return p;
  }
  return std::nullopt;
}

} // namespace simulator
