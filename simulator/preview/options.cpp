#include "simulator/preview/options.hpp"

#include "platform/toolkit/geometry.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/schema.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/presentation.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simulator {

namespace {

using Json = nlohmann::ordered_json;

// A device's choice carries what the page needs to show its pictures as the
// device would: its screen in points and the pixels a point.
Json deviceFacts(const std::string& name) {
  const std::optional<DeviceProfile> d = findDeviceProfile(name);
  if (!d) return Json::object();
  return Json{{"screen", {d->screen.width, d->screen.height}},
              {"scale", d->scale},
              {"kind", d->kind == DeviceProfile::Kind::iPad ? "iPad" : "phone"},
              {"dynamicIsland", d->dynamicIsland}};
}

Json settingsJson() {
  Json rows = Json::array();
  for (const SettingRow& row : settingRows()) {
    Json choices = Json::array();
    for (const SettingChoice& c : row.choices) {
      Json choice{{"value", c.value}, {"label", c.label}};
      if (row.key == "device") choice.update(deviceFacts(c.value));
      choices.push_back(std::move(choice));
    }
    rows.push_back(Json{{"key", row.key},
                        {"option", row.option},
                        {"label", row.label},
                        {"choices", std::move(choices)},
                        {"closed", row.closed},
                        {"default", row.defaultValue},
                        {"dimension", row.dimension},
                        {"perCell", row.perCell}});
  }
  return rows;
}

Json picturesJson() {
  Json pictures = Json::array();
  for (const PictureInfo& p : pictureTable()) {
    Json keys = Json::array();
    for (Presentation presentation : p.presentations)
      keys.push_back(name(presentation));
    // Pixels a model draws are said to be the model's, as the findings on them are.
    const bool model = !infoOf(p.presentations.front()).pixelModel.empty();
    pictures.push_back({{"slug", p.slug},
                        {"title", std::string(p.shortTitle) + (model ? " (a model)" : "")},
                        {"surface", p.surface},
                        {"presentations", keys}});
  }
  return pictures;
}

} // namespace

Json previewOptions(const platform::host::AnyWidget& widget, platform::system::Date today) {
  Json presets = Json::array();
  if (widget.previews) {
    for (const auto& [name, state] : widget.previews(today))
      presets.push_back(Json{{"name", name}, {"state", state}});
  }
  return Json{
      {"settings", settingsJson()},
      {"pictures", picturesJson()},
      {"presets", std::move(presets)},
      {"schemas", {{"input", schema(SchemaKind::input, widget)}, {"scenario", schema(SchemaKind::scenario, widget)}}}};
}

} // namespace simulator
