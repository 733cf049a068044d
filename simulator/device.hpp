#pragma once

#include "platform/toolkit/geometry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

// A phone's presentation budgets, in points, from the platform's published sizes.
struct DeviceProfile {
  std::string name;
  platform::toolkit::Size screen;
  double lockScreenWidth = 0;     // also the expanded island's width
  double lockScreenMinHeight = 0; // also the expanded island's
  double lockScreenMaxHeight = 0;
  platform::toolkit::Size compactSlot; // each of compact leading and trailing
  double minimalMinWidth = 0;
  double minimalMaxWidth = 0;
  double minimalHeight = 0;
  double islandCompactWidth = 0;
  double islandCornerRadius = 0;
};

const std::vector<DeviceProfile>& deviceProfiles();
const DeviceProfile& defaultDeviceProfile();
// "iPhone 15 Pro, iPhone 15 Pro Max", for help and error texts.
std::string deviceProfileNames();
// By name ("iPhone 15 Pro") or its slug ("iphone-15-pro"), ignoring case.
std::optional<DeviceProfile> findDeviceProfile(std::string_view name);

} // namespace simulator
