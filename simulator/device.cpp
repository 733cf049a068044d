#include "simulator/device.hpp"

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
  static const std::vector<DeviceProfile> profiles{
      {.name = "iPhone 15 Pro",
       .screen = {.width = 393, .height = 852},
       .lockScreenWidth = 371,
       .lockScreenMinHeight = 84,
       .lockScreenMaxHeight = 160,
       .compactSlot = {.width = 52.33, .height = 36.67},
       .minimalMinWidth = 36.67,
       .minimalMaxWidth = 45,
       .minimalHeight = 36.67,
       .islandCompactWidth = 230,
       .islandCornerRadius = 44},
      {.name = "iPhone 15 Pro Max",
       .screen = {.width = 430, .height = 932},
       .lockScreenWidth = 408,
       .lockScreenMinHeight = 84,
       .lockScreenMaxHeight = 160,
       .compactSlot = {.width = 62.33, .height = 36.67},
       .minimalMinWidth = 36.67,
       .minimalMaxWidth = 45,
       .minimalHeight = 36.67,
       .islandCompactWidth = 250,
       .islandCornerRadius = 44},
  };
  return profiles;
}

const DeviceProfile& defaultDeviceProfile() { return deviceProfiles().front(); }

std::string deviceProfileNames() {
  std::string names;
  for (const DeviceProfile& p : deviceProfiles()) names += (names.empty() ? "" : ", ") + p.name;
  return names;
}

std::optional<DeviceProfile> findDeviceProfile(std::string_view name) {
  const std::string wanted = slug(name);
  for (const DeviceProfile& p : deviceProfiles()) {
    if (slug(p.name) == wanted) return p;
  }
  return std::nullopt;
}

} // namespace simulator
