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

const std::vector<DeviceProfile>& deviceProfiles() {
  // The two share the island's hardware; the Max is wider only.
  auto profile = [](std::string name, double screenWidth, double screenHeight, double cardWidth, double compactSide) {
    return DeviceProfile{.name = std::move(name),
                         .screen = {.width = screenWidth, .height = screenHeight},
                         .lockScreenWidth = cardWidth,
                         .lockScreenMinHeight = 84,
                         .lockScreenMaxHeight = 160,
                         .islandTop = 11,
                         .camera = {.width = 126, .height = 36.67},
                         .expandedWidth = cardWidth,
                         .expandedMinHeight = 84,
                         .expandedMaxHeight = 160,
                         .expandedCornerRadius = 44,
                         .expandedMargins = {.top = 12, .leading = 18, .bottom = 14, .trailing = 18},
                         .expandedCameraGap = 4,
                         .compactSide = compactSide,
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
      profile("iPhone 15 Pro", 393, 852, 371, 52.33),
      profile("iPhone 15 Pro Max", 430, 932, 408, 62.33),
  };
  return profiles;
}

const DeviceProfile& defaultDeviceProfile() { return deviceProfiles().front(); }

std::string deviceProfileNames() {
  std::string names;
  for (const DeviceProfile& p : deviceProfiles()) names += (names.empty() ? "" : ", ") + p.name;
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

std::vector<std::string> deviceProfileSlugs() {
  std::vector<std::string> slugs;
  for (const DeviceProfile& p : deviceProfiles()) slugs.push_back(slug(p.name));
  return slugs;
}

std::optional<DeviceProfile> findDeviceProfile(std::string_view name) {
  const std::string wanted = slug(name);
  for (const DeviceProfile& p : deviceProfiles()) {
    if (slug(p.name) == wanted) return p;
  }
  return std::nullopt;
}

} // namespace simulator
