#include "views/state_fields.hpp"

namespace offer {

nlohmann::ordered_json optionalTextField(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json stateFields(const ContentState& state) {
  return nlohmann::ordered_json{
      {"startedAt", state.startedAt.timeIntervalSinceReferenceDate()},
      {"endsAt", state.endsAt.timeIntervalSinceReferenceDate()},
      {"perWeekText", state.perWeekText},
      {"percentOffText", optionalTextField(state.percentOffText)},
  };
}

} // namespace offer
