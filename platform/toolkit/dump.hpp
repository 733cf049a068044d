#pragma once

#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/view.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>

// The view-tree JSON: the one format every command and test reads
// (docs/view-tree-json.md).
namespace platform::toolkit {

nlohmann::ordered_json toJson(const View& view);
nlohmann::ordered_json toJson(const Node& node);
nlohmann::ordered_json toJson(const Modifier& modifier);
nlohmann::ordered_json toJson(Font font);
nlohmann::ordered_json toJson(Color color);
// A length that may be unbounded: a number, "infinity" or null.
nlohmann::ordered_json lengthToJson(std::optional<double> length);

} // namespace platform::toolkit
