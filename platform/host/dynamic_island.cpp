#include "platform/host/dynamic_island.hpp"

#include "platform/toolkit/dump.hpp"

namespace platform::host {

using Json = nlohmann::ordered_json;

std::string name(DynamicIslandExpandedRegionPosition position) {
  switch (position) {
  case DynamicIslandExpandedRegionPosition::leading: return "leading";
  case DynamicIslandExpandedRegionPosition::trailing: return "trailing";
  case DynamicIslandExpandedRegionPosition::center: return "center";
  case DynamicIslandExpandedRegionPosition::bottom: return "bottom";
  }
  return "center";
}

BuiltDynamicIsland build(const DynamicIsland& island) {
  return BuiltDynamicIsland{island.expanded(), island.compactLeading(), island.compactTrailing(), island.minimal(),
                            island.modifiers()};
}

Json toJson(const BuiltDynamicIsland& island) {
  Json expanded = Json::array();
  for (const DynamicIslandExpandedRegion& region : island.expanded) {
    expanded.push_back(
        Json{{"region", name(region.position)}, {"priority", region.priority}, {"content", toolkit::toJson(region.content)}});
  }
  Json out{{"view", "DynamicIsland"},
           {"expanded", std::move(expanded)},
           {"compactLeading", toolkit::toJson(island.compactLeading)},
           {"compactTrailing", toolkit::toJson(island.compactTrailing)},
           {"minimal", toolkit::toJson(island.minimal)}};
  if (!island.modifiers.empty()) {
    Json modifiers = Json::array();
    for (const auto& m : island.modifiers) {
      std::visit([&](const auto& v) { modifiers.push_back(toolkit::toJson(toolkit::Modifier(v))); }, m);
    }
    out["modifiers"] = std::move(modifiers);
  }
  return out;
}

} // namespace platform::host
