#include "simulator/device/device.hpp"

#include <cctype>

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
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}
} // namespace

// The phones' island hardware is the same; the larger phones are wider only.
// Published: the screens (the platform's layout guidance), the lock-screen
// and expanded widths of the 393- and 430-point screens, the island's compact
// widths (230 and 250) and the iPads' card widths. A model: the 16 Pro's and
// 16 Pro Max's card widths, which keep the published phones' 11-point side
// margins, and the SE's, which keeps them too (docs/surfaces.md).
const std::vector<DeviceProfile>& deviceProfiles() {
  struct Phone {
    std::string_view name, slug;
    double screenWidth, screenHeight, cardWidth, compactSide;
    std::string_view source;
    bool dynamicIsland = true, alwaysOn = true, standBy = true;
  };
  auto profile = [](const Phone& p) {
    return DeviceProfile{.name = std::string(p.name),
                         .slug = std::string(p.slug),
                         .screen = {.width = p.screenWidth, .height = p.screenHeight},
                         .source = p.source,
                         .dynamicIsland = p.dynamicIsland,
                         .alwaysOn = p.alwaysOn,
                         .standBy = p.standBy,
                         .lockScreenWidth = p.cardWidth,
                         .lockScreenMinHeight = 84,
                         .lockScreenMaxHeight = 160,
                         .islandTop = 11,
                         .camera = {.width = 126, .height = 36.67},
                         .expandedWidth = p.cardWidth,
                         .expandedMinHeight = 84,
                         .expandedMaxHeight = 160,
                         .expandedCornerRadius = 44,
                         .expandedMargins = {.top = 12, .leading = 18, .bottom = 14, .trailing = 18},
                         .expandedCameraGap = 4,
                         .compactSide = p.compactSide,
                         .compactHeight = 36.67,
                         .compactOuterMargin = 8,
                         .compactInnerMargin = 4,
                         .minimalMinWidth = 36.67,
                         .minimalMaxWidth = 45,
                         .minimalHeight = 36.67,
                         .minimalMargin = 6,
                         .minimalDetachedGap = 6};
  };
  static const std::vector<DeviceProfile> profiles{
      profile({.name = "iPhone 15 Pro", .slug = "iphone-15-pro", .screenWidth = 393, .screenHeight = 852, .cardWidth = 371,
               .compactSide = 52.33, .source = "published: screen, card, expanded and compact sizes"}),
      profile({.name = "iPhone 15 Pro Max", .slug = "iphone-15-pro-max", .screenWidth = 430, .screenHeight = 932,
               .cardWidth = 408, .compactSide = 62.33, .source = "published: screen, card, expanded and compact sizes"}),
      profile({.name = "iPhone 16 Pro", .slug = "iphone-16-pro", .screenWidth = 402, .screenHeight = 874, .cardWidth = 380,
               .compactSide = 52.33,
               .source = "published: screen and island width (230); a model: the card and expanded width (380)"}),
      profile({.name = "iPhone 16 Pro Max", .slug = "iphone-16-pro-max", .screenWidth = 440, .screenHeight = 956,
               .cardWidth = 418, .compactSide = 62.33,
               .source = "published: screen and island width (250); a model: the card and expanded width (418)"}),
      profile({.name = "iPhone SE", .slug = "iphone-se", .screenWidth = 375, .screenHeight = 667, .cardWidth = 353,
               .compactSide = 52.33, .source = "published: screen; a model: the card width (353)",
               .dynamicIsland = false, .alwaysOn = false}),
      profile({.name = "iPad 13-inch", .slug = "ipad-13", .screenWidth = 1366, .screenHeight = 1024, .cardWidth = 500,
               .compactSide = 52.33, .source = "published: screen (landscape) and card width (500)", .dynamicIsland = false,
               .alwaysOn = false, .standBy = false}),
      profile({.name = "iPad 11-inch", .slug = "ipad-11", .screenWidth = 1194, .screenHeight = 834, .cardWidth = 425,
               .compactSide = 52.33, .source = "published: screen (landscape) and card width (425)", .dynamicIsland = false,
               .alwaysOn = false, .standBy = false}),
  };
  return profiles;
}

const DeviceProfile& defaultDeviceProfile() { return deviceProfiles().front(); }

std::string deviceProfileNames() {
  std::string names;
  for (const DeviceProfile& p : deviceProfiles()) names += (names.empty() ? "" : ", ") + p.name + " (" + p.slug + ")";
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
  for (const DeviceProfile& p : deviceProfiles()) slugs.push_back(p.slug);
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
