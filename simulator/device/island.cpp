#include "simulator/device/island.hpp"

#include "platform/toolkit/color.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace simulator {

namespace ui = platform::toolkit;
using Position = platform::host::DynamicIslandExpandedRegionPosition;
using ui::ProposedSize;
using ui::Rect;

CompactIsland compactIsland(const DeviceProfile& d, double leadingIdeal, double trailingIdeal) {
  const double margins = d.compactOuterMargin + d.compactInnerMargin;
  const double wanted = std::max(leadingIdeal, trailingIdeal) + margins;
  CompactIsland island;
  // The island stays centred on the camera, so both sides take the wider one's width.
  island.side = std::clamp(wanted, d.compactSide, std::max(d.compactSide, d.compactMaxSide()));
  island.width = 2 * island.side + d.camera.width;
  island.contentWidth = std::max(0.0, island.side - margins);
  island.growth = island.side - d.compactSide;
  island.cut = wanted > island.side + rules::layoutTolerance;
  return island;
}

double minimalWidth(const DeviceProfile& d, double idealContentWidth) {
  return std::clamp(idealContentWidth + 2 * d.minimalMargin, d.minimalMinWidth, d.minimalMaxWidth);
}

IslandCorners expandedCorners(const DeviceProfile& d, double height) {
  const double capsuleUpTo = 2 * d.expandedCornerRadius;
  if (height <= capsuleUpTo + rules::layoutTolerance) return {std::min(d.expandedCornerRadius, height / 2), true};
  return {d.expandedCornerRadius, false};
}

ExpandedIsland expandedIsland(const DeviceProfile& d, const platform::host::DynamicIslandExpandedContent& regions,
                              const ui::LayoutOptions& options) {
  ExpandedIsland out;
  const Margins& m = d.expandedMargins;
  const double width = d.expandedWidth;
  const double left = m.leading, right = width - m.trailing;
  out.camera = Rect{{(width - d.camera.width) / 2, 0}, d.camera};
  const double besideLeading = std::max(0.0, out.camera.minX() - d.expandedCameraGap - left);
  const double besideTrailing = std::max(0.0, right - out.camera.maxX() - d.expandedCameraGap);

  // The first region at each position; a later one at the same position has nowhere to go.
  std::optional<std::size_t> at[4];
  for (std::size_t i = 0; i < regions.size(); ++i) {
    auto& slot = at[static_cast<std::size_t>(regions[i].position)];
    if (!slot) slot = i;
  }
  auto index = [&](Position p) { return at[static_cast<std::size_t>(p)]; };
  auto heightIn = [&](std::size_t i, double w) {
    return ui::sizeThatFits(regions[i].content, ProposedSize{w, std::nullopt}, options).height;
  };
  auto idealWidth = [&](std::size_t i) {
    return ui::sizeThatFits(regions[i].content, ProposedSize{std::nullopt, std::nullopt}, options).width;
  };
  auto put = [&](std::size_t i, Rect frame, bool beside) {
    out.regions.push_back(ExpandedRegionFrame{i, regions[i].position, frame, beside});
    return frame;
  };

  const auto leading = index(Position::leading), trailing = index(Position::trailing);
  // A side of strictly higher priority that does not fit beside the camera moves below it.
  std::optional<std::size_t> moved;
  if (leading && trailing && regions[*leading].priority != regions[*trailing].priority) {
    const std::size_t high = regions[*leading].priority > regions[*trailing].priority ? *leading : *trailing;
    const double room = high == *leading ? besideLeading : besideTrailing;
    if (idealWidth(high) > room + rules::layoutTolerance) moved = high;
  }

  // A side region takes its content's ideal width, up to the camera: the gap
  // beside the camera is the model's own margin, given up before content
  // wraps or is cut, while the camera itself is hardware no content covers.
  auto sideWidth = [&](std::size_t i, double beside) {
    return std::clamp(idealWidth(i), beside, beside + d.expandedCameraGap);
  };
  double lowest = out.camera.maxY();
  double besideBottomLeading = 0, besideBottomTrailing = 0;
  if (leading && leading != moved) {
    const double w = sideWidth(*leading, besideLeading);
    const Rect f = put(*leading, Rect{{left, m.top}, {w, heightIn(*leading, w)}}, true);
    besideBottomLeading = f.maxY();
    lowest = std::max(lowest, f.maxY());
  }
  if (trailing && trailing != moved) {
    const double w = sideWidth(*trailing, besideTrailing);
    const Rect f = put(*trailing, Rect{{right - w, m.top}, {w, heightIn(*trailing, w)}}, true);
    besideBottomTrailing = f.maxY();
    lowest = std::max(lowest, f.maxY());
  }

  double cursor = out.camera.maxY();
  if (const auto center = index(Position::center)) {
    // Between the side regions where they reach below the camera.
    const double from = besideBottomLeading > cursor ? left + besideLeading + d.expandedCameraGap : left;
    const double to = besideBottomTrailing > cursor ? right - besideTrailing - d.expandedCameraGap : right;
    const double w = std::max(0.0, to - from);
    const Rect f = put(*center, Rect{{from, cursor}, {w, heightIn(*center, w)}}, false);
    cursor = f.maxY();
    lowest = std::max(lowest, f.maxY());
  }
  if (moved) {
    const bool isLeading = *moved == *leading;
    const double otherBottom = isLeading ? besideBottomTrailing : besideBottomLeading;
    const double otherWidth = isLeading ? besideTrailing : besideLeading;
    const double room = (right - left) - (otherBottom > cursor ? otherWidth + d.expandedCameraGap : 0);
    const double w = std::min(idealWidth(*moved), room);
    const double x = isLeading ? left : right - w;
    const Rect f = put(*moved, Rect{{x, cursor}, {w, heightIn(*moved, w)}}, false);
    lowest = std::max(lowest, f.maxY());
  }
  if (const auto bottom = index(Position::bottom)) {
    const Rect f = put(*bottom, Rect{{left, lowest}, {right - left, heightIn(*bottom, right - left)}}, false);
    lowest = f.maxY();
  }
  out.idealHeight = lowest + m.bottom;
  out.height = std::clamp(out.idealHeight, d.expandedMinHeight, d.expandedMaxHeight);
  return out;
}

} // namespace simulator
