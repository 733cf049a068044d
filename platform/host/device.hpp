#pragma once

#include "platform/toolkit/geometry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::host {

// A phone's presentation budgets, in points, from the platform's published sizes.
struct DeviceProfile {
  std::string name;
  toolkit::Size screen;
  double lockScreenWidth;       // also the expanded island's width
  double lockScreenMinHeight;   // also the expanded island's
  double lockScreenMaxHeight;
  toolkit::Size compactSlot;    // each of compact leading and trailing
  double minimalMinWidth;
  double minimalMaxWidth;
  double minimalHeight;
  double islandCompactWidth;
  double islandCornerRadius;
};

const std::vector<DeviceProfile>& deviceProfiles();
const DeviceProfile& defaultDeviceProfile();
// "iPhone 15 Pro, iPhone 15 Pro Max", for help and error texts.
std::string deviceProfileNames();
// By name ("iPhone 15 Pro") or its slug ("iphone-15-pro"), ignoring case.
std::optional<DeviceProfile> findDeviceProfile(std::string_view name);

} // namespace platform::host
