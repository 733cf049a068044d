#include "simulator/stage/presentations.hpp"

#include "platform/host/activity_modifiers.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/dump.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

namespace simulator {

namespace host = platform::host;
namespace sys = platform::system;
namespace ui = platform::toolkit;
using Json = nlohmann::ordered_json;

BuiltDynamicIsland build(const host::DynamicIsland& island) {
  return BuiltDynamicIsland{island.expanded(), island.compactLeading(), island.compactTrailing(), island.minimal(),
                            island.modifiers()};
}

BuiltPresentations buildPresentations(const host::DecodedActivity& activity, const BuildContext& context) {
  const sys::ScopedClock clock(context.builtAt);
  const sys::ScopedSystemVersion version(context.systemVersion);
  return BuiltPresentations{activity.lockScreen(context.staleMark), build(activity.dynamicIsland(context.staleMark))};
}

Json toJson(const BuiltDynamicIsland& island) {
  Json expanded = Json::array();
  for (const host::DynamicIslandExpandedRegion& region : island.expanded) {
    expanded.push_back(Json{{"region", host::name(region.position)},
                            {"priority", region.priority},
                            {"content", ui::toJson(region.content)}});
  }
  Json out{{"view", "DynamicIsland"},
           {"expanded", std::move(expanded)},
           {"compactLeading", ui::toJson(island.compactLeading)},
           {"compactTrailing", ui::toJson(island.compactTrailing)},
           {"minimal", ui::toJson(island.minimal)}};
  if (!island.modifiers.empty()) {
    Json modifiers = Json::array();
    for (const auto& m : island.modifiers) {
      std::visit([&](const auto& v) { modifiers.push_back(ui::toJson(ui::Modifier(v))); }, m);
    }
    out["modifiers"] = std::move(modifiers);
  }
  return out;
}

Json toJson(const BuiltPresentations& presentations) {
  return Json{{"lockScreen", ui::toJson(presentations.lockScreen)}, {"dynamicIsland", toJson(presentations.island)}};
}

} // namespace simulator
