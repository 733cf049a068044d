#include "simulator/device/device.hpp"

#include "simulator/findings/describe.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <tuple>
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
constexpr Source islandWithoutAlwaysOn{
    pages::higLiveActivities,
    "The table of island widths lists this phone, so it has a Dynamic Island; it is not a Pro phone, so it has no "
    "Always-On display (rule alwaysOn.devices); StandBy is on every phone (rule version.standBy)."};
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
      profile({.name = "iPhone 14 Pro",
               .slug = "iphone-14-pro",
               .screenWidth = 393,
               .screenHeight = 852,
               .cardWidth = 371,
               .compactSide = 52.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished}),
      profile({.name = "iPhone 14 Pro Max",
               .slug = "iphone-14-pro-max",
               .screenWidth = 430,
               .screenHeight = 932,
               .cardWidth = 408,
               .compactSide = 62.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished}),
      profile({.name = "iPhone 15",
               .slug = "iphone-15",
               .screenWidth = 393,
               .screenHeight = 852,
               .cardWidth = 371,
               .compactSide = 52.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished,
               .features = islandWithoutAlwaysOn,
               .alwaysOn = false}),
      profile({.name = "iPhone 15 Plus",
               .slug = "iphone-15-plus",
               .screenWidth = 430,
               .screenHeight = 932,
               .cardWidth = 408,
               .compactSide = 62.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished,
               .features = islandWithoutAlwaysOn,
               .alwaysOn = false}),
      profile({.name = "iPhone 16",
               .slug = "iphone-16",
               .screenWidth = 393,
               .screenHeight = 852,
               .cardWidth = 371,
               .compactSide = 52.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished,
               .features = islandWithoutAlwaysOn,
               .alwaysOn = false}),
      profile({.name = "iPhone 16 Plus",
               .slug = "iphone-16-plus",
               .screenWidth = 430,
               .screenHeight = 932,
               .cardWidth = 408,
               .compactSide = 62.33,
               .displayCorners = 55,
               .card = cardPublished,
               .island = compactPublished,
               .features = islandWithoutAlwaysOn,
               .alwaysOn = false}),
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

std::vector<std::string> tallLineLanguages(const std::vector<std::string>& preferred,
                                           platform::system::OperatingSystemVersion version) {
  std::vector<std::string> out;
  if (version < rules::typesettingLanguageSince) return out;
  for (const std::string& tag : preferred) {
    const std::string primary = tag.substr(0, tag.find('-'));
    // A tall script's language written in Latin letters ("ar-Latn") sits in a Latin line.
    if (tag.find("-Latn") != std::string::npos || tag.find("-latn") != std::string::npos) continue;
    const bool tall = std::find(rules::tallScriptLanguages.begin(), rules::tallScriptLanguages.end(), primary) !=
                      rules::tallScriptLanguages.end();
    if (tall && std::find(out.begin(), out.end(), primary) == out.end()) out.push_back(primary);
  }
  return out;
}

std::string tallScriptLanguageName(std::string_view code) {
  const std::string_view words = rules::rule("text.tallScripts").words;
  const std::size_t at = words.find("(" + std::string(code) + ")");
  if (at == std::string_view::npos) return std::string(code);
  const std::size_t from = words.find_last_of(",;", at);
  std::string_view name =
      words.substr(from == std::string_view::npos ? 0 : from + 1, at - (from == std::string_view::npos ? 0 : from + 1));
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  return std::string(name) + "(" + std::string(code) + ")";
}

const std::vector<Backdrop>& allBackdrops() {
  static const std::vector<Backdrop> all{Backdrop::plain, Backdrop::lightWallpaper, Backdrop::darkWallpaper,
                                         Backdrop::homeScreen, Backdrop::lightApp};
  return all;
}

std::string_view name(Backdrop backdrop) {
  switch (backdrop) {
  case Backdrop::plain: return "plain";
  case Backdrop::lightWallpaper: return "light-wallpaper";
  case Backdrop::darkWallpaper: return "dark-wallpaper";
  case Backdrop::homeScreen: return "home-screen";
  case Backdrop::lightApp: return "light-app";
  }
  return "plain";
}

std::string_view describe(Backdrop backdrop) {
  switch (backdrop) {
  case Backdrop::plain: return "the plain grey";
  case Backdrop::lightWallpaper: return "a light wallpaper";
  case Backdrop::darkWallpaper: return "a dark wallpaper";
  case Backdrop::homeScreen: return "the Home Screen";
  case Backdrop::lightApp: return "a light app";
  }
  return "the plain grey";
}

std::optional<Backdrop> backdropNamed(std::string_view text) {
  for (Backdrop b : allBackdrops()) {
    if (name(b) == text) return b;
  }
  return std::nullopt;
}

std::vector<std::string> deviceProfileSlugs() {
  std::vector<std::string> slugs;
  for (const DeviceProfile& p : deviceProfiles())
    slugs.push_back(p.slug);
  return slugs;
}

namespace {

// A device name read as the platform's names are made: a family ("iphone",
// "ipad"), a generation or a screen's size in inches ("17", "12.9"), and what
// the model is called besides ("pro max", "plus", "air").
struct NameParts {
  std::string family;
  std::optional<double> number;
  std::vector<std::string> variant;
};

NameParts partsOf(std::string_view name) {
  NameParts parts;
  std::string word;
  std::vector<std::string> words;
  for (char c : slug(name) + "-") {
    if (c == '-') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool digits = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return std::isdigit(c) != 0; });
    if (i == 0 && (w == "iphone" || w == "ipad")) {
      parts.family = w;
    } else if (i == 0 && (w.starts_with("iphone") || w.starts_with("ipad"))) {
      // "iphone17": the family with its generation written on.
      parts.family = w.starts_with("iphone") ? "iphone" : "ipad";
      const std::string rest = w.substr(parts.family.size());
      if (!rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(c) != 0; }))
        parts.number = std::stod(rest);
    } else if (digits && !parts.number) {
      // "12-9" is the 12.9-inch screen, as a slug writes its point.
      double n = std::stod(w);
      if (i + 1 < words.size() && words[i + 1].size() == 1 && std::isdigit(words[i + 1][0]) != 0) {
        n += (words[i + 1][0] - '0') / 10.0;
        ++i;
      }
      parts.number = n;
    } else if (w != "inch" && w != "generation" && !(w.size() > 2 && w.ends_with("th") && std::isdigit(w[0]) != 0)) {
      parts.variant.push_back(w);
    }
  }
  return parts;
}

// Phones by the size of their screen: the large ones (Plus, Pro Max), the
// small one (SE, mini) and the rest.
int sizeClass(const std::vector<std::string>& variant) {
  const auto has = [&](const char* w) { return std::find(variant.begin(), variant.end(), w) != variant.end(); };
  if (has("max") || has("plus")) return 2;
  if (has("se") || has("mini")) return 0;
  return 1;
}

} // namespace

bool sameGeneration(std::string_view a, std::string_view b) {
  const NameParts x = partsOf(a), y = partsOf(b);
  return x.family == y.family && x.number == y.number;
}

std::optional<std::string> nearestDeviceSlug(std::string_view name) {
  const NameParts wanted = partsOf(name);
  if (wanted.family.empty()) return std::nullopt;
  const DeviceProfile* best = nullptr;
  std::tuple<int, int, double> bestScore{};
  for (const DeviceProfile& d : deviceProfiles()) {
    const NameParts known = partsOf(d.slug);
    if (known.family != wanted.family) continue;
    // Of the same family, the same size first, then the same model's name,
    // then the nearest generation (or screen, for an iPad); among equals the
    // table's first.
    const int size = wanted.family == "iphone" ? (sizeClass(known.variant) == sizeClass(wanted.variant) ? 0 : 1) : 0;
    // A model name the tool does not know ("air") is nearer the plain model than a Pro.
    const int variant = known.variant == wanted.variant ? 0 : known.variant.empty() ? 1 : 2;
    const double distance =
        wanted.number && known.number ? std::abs(*wanted.number - *known.number) : (known.number ? 1000 : 0);
    const std::tuple<int, int, double> score{size, variant, distance};
    if (best == nullptr || score < bestScore) {
      best = &d;
      bestScore = score;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->slug;
}

std::optional<DeviceProfile> findDeviceProfile(std::string_view name) {
  const std::string wanted = slug(name);
  for (const DeviceProfile& p : deviceProfiles()) {
    if (slug(p.name) == wanted || p.slug == wanted) return p;
  }
  return std::nullopt;
}

} // namespace simulator
