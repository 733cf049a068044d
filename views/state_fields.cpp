/*
 * Converts state values to JSON for field dumps; codedFields supplies the state's fields.
 */
#include "views/state_fields.hpp"

#include "platform/system/coded_fields.hpp"

#include <nlohmann/json.hpp>

namespace offer {

nlohmann::ordered_json optionalTextField(const std::optional<std::string>& text) {
  // Both branches are ordered_json because the conditional needs one common type.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json stateFields(const ContentState& state) {
  return platform::system::toJson(platform::system::codedFields(state));
}

} // namespace offer
