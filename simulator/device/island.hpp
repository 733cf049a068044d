#pragma once

#include "platform/host/dynamic_island.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "simulator/device/device.hpp"

#include <cstddef>
#include <optional>
#include <vector>

// The Dynamic Island's own geometry: how wide the compact island grows for
// its content, where the expanded regions sit around the camera, and how wide
// the minimal pill is. Pure: sizes in, frames out (docs/island-model.md).
namespace simulator {

struct CompactIsland {
  double side = 0;         // the width of each side, leading and trailing alike
  double width = 0;        // the whole island: both sides and the camera between
  double contentWidth = 0; // the room for content on each side, inside its margins
  double growth = 0;       // how much each side grew past its default
  bool cut = false;        // content wider than even the widest island holds
};

// Sizes the compact island for its two sides' ideal content widths.
CompactIsland compactIsland(const DeviceProfile& device, double leadingIdeal, double trailingIdeal);

// The minimal pill's width for its content's ideal width.
double minimalWidth(const DeviceProfile& device, double idealContentWidth);

struct ExpandedRegionFrame {
  std::size_t index = 0; // into the expanded content
  platform::host::DynamicIslandExpandedRegionPosition position{};
  platform::toolkit::Rect frame; // in island coordinates; the content is laid out in it and cut to it
  bool besideCamera = false;
};

struct ExpandedIsland {
  double height = 0;      // within the device's bounds
  double idealHeight = 0; // what the regions ask for
  platform::toolkit::Rect camera;
  std::vector<ExpandedRegionFrame> regions;
};

// How the expanded island's corners are drawn at a height: the platform's
// 44-pt radius, which makes a capsule up to 88 pt tall. Above, the corners
// are arcs of that radius: a continuous corner of the same nominal radius
// would begin its curve half as far again along each edge, a shape the
// platform's figure does not describe.
struct IslandCorners {
  double radius = 0;
  bool continuous = true;
};
IslandCorners expandedCorners(const DeviceProfile& device, double height);

// Places the expanded regions, in island coordinates:
// - leading and trailing beside the camera, from the content margin towards
//   the camera, at their content's ideal width: at least the room beside the
//   camera less its gap, at most up to the camera itself; growing downwards
//   when their content is taller than the camera;
// - a side region of strictly higher priority than the other that needs more
//   than the room beside the camera moves below it, as wide as it needs and
//   the other side allows;
// - center right below the camera, between the side regions where they reach
//   below it;
// - bottom below all of them, across the content width.
ExpandedIsland expandedIsland(const DeviceProfile& device, const platform::host::DynamicIslandExpandedContent& regions,
                              const platform::toolkit::LayoutOptions& options);

} // namespace simulator
