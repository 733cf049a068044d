#pragma once

#include "platform/host/activity_modifiers.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/view.hpp"

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::host {

enum class DynamicIslandExpandedRegionPosition { leading, trailing, center, bottom };
std::string name(DynamicIslandExpandedRegionPosition position);

struct DynamicIslandExpandedRegion {
  DynamicIslandExpandedRegionPosition position;
  double priority = 0;
  toolkit::View content;
};

// The expanded presentation: its regions in order.
using DynamicIslandExpandedContent = std::vector<DynamicIslandExpandedRegion>;

// The island's four presentations, each a builder that owns what it shows, so
// the host may run it after the island builder has returned, any number of times.
class DynamicIsland {
public:
  using ExpandedBuilder = std::function<DynamicIslandExpandedContent()>;
  using ViewBuilder = std::function<toolkit::View()>;
  // The island's own modifiers are held as a view's are, so they are read and
  // written the same way.
  using Modifier = toolkit::Modifier;

  DynamicIsland(ExpandedBuilder expanded, ViewBuilder compactLeading, ViewBuilder compactTrailing, ViewBuilder minimal)
      : expanded_(std::move(expanded)), compactLeading_(std::move(compactLeading)),
        compactTrailing_(std::move(compactTrailing)), minimal_(std::move(minimal)) {}

  DynamicIsland widgetURL(std::optional<system::URL> url) const& {
    return DynamicIsland(*this).widgetURL(std::move(url));
  }
  DynamicIsland widgetURL(std::optional<system::URL> url) && {
    return std::move(*this).with(toolkit::modifier::Custom(WidgetURL(std::move(url))));
  }
  DynamicIsland keylineTint(std::optional<toolkit::Color> color) const& {
    return DynamicIsland(*this).keylineTint(color);
  }
  DynamicIsland keylineTint(std::optional<toolkit::Color> color) && {
    return std::move(*this).with(toolkit::modifier::Custom(KeylineTint(color)));
  }

  DynamicIslandExpandedContent expanded() const { return expanded_(); }
  toolkit::View compactLeading() const { return compactLeading_(); }
  toolkit::View compactTrailing() const { return compactTrailing_(); }
  toolkit::View minimal() const { return minimal_(); }
  // In the order applied.
  const std::vector<Modifier>& modifiers() const { return modifiers_; }

private:
  // The builders are moved, not copied, from a temporary island.
  DynamicIsland with(Modifier m) && {
    modifiers_.push_back(std::move(m));
    return std::move(*this);
  }

  ExpandedBuilder expanded_;
  ViewBuilder compactLeading_, compactTrailing_, minimal_;
  std::vector<Modifier> modifiers_;
};

} // namespace platform::host
