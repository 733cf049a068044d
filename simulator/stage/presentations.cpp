#include "simulator/stage/presentations.hpp"

#include "platform/host/activity_modifiers.hpp"
#include "platform/system/coded_fields.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/dump.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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

namespace {

// What a tree draws: the tree document without the fields each component
// was handed, which it may pass on and never draw.
Json drawn(Json tree) {
  if (tree.is_object()) {
    if (tree.contains("body")) tree.erase("fields");
    for (auto& [key, value] : tree.items())
      value = drawn(std::move(value));
  } else if (tree.is_array()) {
    for (Json& value : tree)
      value = drawn(std::move(value));
  }
  return tree;
}

// Each presentation's tree, as the tree document writes it, as drawn.
std::vector<std::pair<Presentation, Json>> treesOf(const BuiltPresentations& built) {
  Json expanded = Json::array();
  for (const host::DynamicIslandExpandedRegion& region : built.island.expanded)
    expanded.push_back(ui::toJson(region.content));
  return {{Presentation::lockScreen, drawn(ui::toJson(built.lockScreen))},
          {Presentation::expanded, drawn(std::move(expanded))},
          {Presentation::compactLeading, drawn(ui::toJson(built.island.compactLeading))},
          {Presentation::compactTrailing, drawn(ui::toJson(built.island.compactTrailing))},
          {Presentation::minimal, drawn(ui::toJson(built.island.minimal))}};
}

} // namespace

std::vector<std::pair<Presentation, std::vector<std::string>>> fieldsShown(const host::AnyWidget& widget,
                                                                           sys::Date at) {
  std::vector<std::pair<Presentation, std::vector<std::string>>> out;
  if (!widget.preview) return out;
  const Json sample = widget.preview(at);
  const BuildContext context{at, sys::SystemVersion::defaultVersion, false};
  const auto trees = [&](const Json& state) { return treesOf(buildPresentations(widget.decode(state, {}), context)); };
  const auto base = trees(sample);
  for (const auto& [presentation, tree] : base)
    out.push_back({presentation, {}});
  for (const sys::CodedField& field : widget.stateShape) {
    Json changed = sample;
    Json& value = changed[field.key];
    if (value.is_number()) {
      value = value.get<double>() + 600;
    } else if (value.is_string()) {
      value = "1" + value.get<std::string>();
    } else {
      continue;
    }
    const auto after = trees(changed);
    for (std::size_t i = 0; i < base.size() && i < after.size(); ++i) {
      if (base[i].second != after[i].second) out[i].second.push_back(field.key);
    }
  }
  return out;
}

} // namespace simulator
