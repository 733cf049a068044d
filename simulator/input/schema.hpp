#pragma once

#include "platform/host/widget_bundle.hpp"
#include "simulator/input/payload.hpp"

#include <optional>
#include <string_view>

// JSON Schemas (draft 2020-12) of what a server sends, made from the tables
// the readers themselves go by: the widget's content-state shape, the `aps`
// keys and the scenario keys. A value the schema admits may still draw a
// warning; one the device refuses is refused by the schema too.
namespace simulator {

enum class SchemaKind {
  state,    // a bare content state
  payload,  // a push payload, {"aps": {...}}
  scenario, // a scenario file
  input,    // what check, tree and render take: a state or a payload
};
std::optional<SchemaKind> schemaKindNamed(std::string_view name);

Json schema(SchemaKind kind, const platform::host::AnyWidget& widget);

} // namespace simulator
