#pragma once

#include "platform/toolkit/view.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace offer {

// The percent figure alone, cut after its first "%", for the island's smallest
// presentations; a filled clock symbol when there is no percent text.
struct OfferShortPercent {
  // Exactly as the state holds it, untrimmed.
  std::optional<std::string> percentOffText;
  // The font size of whichever form is shown.
  double size = 0;

  static constexpr std::string_view name = "OfferShortPercent";
  platform::toolkit::View body() const;
  nlohmann::ordered_json fields() const;
};

} // namespace offer
