#pragma once

#include "state/offer_activity_attributes.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace offer {

// A content state as the components write it among their dumped fields: dates
// as seconds since 2001, an absent percent text as null.
nlohmann::ordered_json stateFields(const ContentState& state);

// An optional text among dumped fields: the string, or null when absent.
nlohmann::ordered_json optionalTextField(const std::optional<std::string>& text);

} // namespace offer
