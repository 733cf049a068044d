#pragma once

#include "platform/host/dynamic_island.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/life/build_context.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace simulator {

// The island's presentations, each builder run once, as the host would show them.
struct BuiltDynamicIsland {
  platform::host::DynamicIslandExpandedContent expanded;
  platform::toolkit::View compactLeading;
  platform::toolkit::View compactTrailing;
  platform::toolkit::View minimal;
  std::vector<platform::host::DynamicIsland::Modifier> modifiers;
};
BuiltDynamicIsland build(const platform::host::DynamicIsland& island);

// The views the builders returned for one context.
struct BuiltPresentations {
  platform::toolkit::View lockScreen;
  BuiltDynamicIsland island;
};

// Runs both builders, and each island presentation builder once.
BuiltPresentations buildPresentations(const platform::host::DecodedActivity& activity, const BuildContext& context);

// {"view": "DynamicIsland", "expanded": [...], "compactLeading": …, "modifiers": [...]}
nlohmann::ordered_json toJson(const BuiltDynamicIsland& island);
// {"lockScreen": VIEW, "dynamicIsland": ISLAND}: the `tree` document.
nlohmann::ordered_json toJson(const BuiltPresentations& presentations);

} // namespace simulator
