#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"

#include <nlohmann/json.hpp>

// What the preview's page may ask for, read from the tables every way in
// reads, so that a device, a direction or a setting added there is offered by
// the page without a change to it (GET /api/options, docs/preview-api.md).
namespace simulator {

// {"settings": [...], "pictures": [...], "presets": [...], "schemas": {...}}:
// each setting's row with its choices (a device's with its screen and
// scale), each picture with the presentations it draws, the widget's named
// sample states for `today`, and the schemas `schema` prints for a state or
// payload and for a scenario.
nlohmann::ordered_json previewOptions(const platform::host::AnyWidget& widget, platform::system::Date today);

} // namespace simulator
