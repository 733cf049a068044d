#pragma once

#include "platform/host/dynamic_island.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/life/build_context.hpp"
#include "simulator/presentation.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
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

// Which of the content state's fields each of the five presentations shows:
// a field shows in a presentation when changing it alone (a digit put
// before a text, a date moved) changes that presentation's view tree, the widget's
// own sample content built live at `at`. Fields in the state's order; every
// presentation, in the table's order, with none where it shows no field.
std::vector<std::pair<Presentation, std::vector<std::string>>> fieldsShown(const platform::host::AnyWidget& widget,
                                                                           platform::system::Date at);

// {"view": "DynamicIsland", "expanded": [...], "compactLeading": …, "modifiers": [...]}
nlohmann::ordered_json toJson(const BuiltDynamicIsland& island);
// {"lockScreen": VIEW, "dynamicIsland": ISLAND}: the `tree` document.
nlohmann::ordered_json toJson(const BuiltPresentations& presentations);

} // namespace simulator
