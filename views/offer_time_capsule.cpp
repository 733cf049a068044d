#include "views/offer_time_capsule.hpp"

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/capsule.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/hstack.hpp"
#include "platform/toolkit/image.hpp"
#include "views/offer_timer_text.hpp"
#include "views/palette.hpp"
#include "views/state_fields.hpp"

#include <memory>
#include <nlohmann/json.hpp>

namespace offer {

using namespace platform::toolkit;

View OfferTimeCapsule::body() const {
  return HStack(VerticalAlignment::center, 5,
                {
                    Image("clock")
                        .font(Font::system(size - 2, FontWeight::semibold))
                        .foregroundColor(Color::white().opacity(0.85)),
                    View(OfferTimerText{.state = state,
                                        .isStale = isStale,
                                        .font = Font::system(size, FontWeight::bold).monospacedDigits()})
                        .foregroundColor(Color::white()),
                })
      // Both insets come before the background, so the capsule covers them.
      .padding(EdgeSet::horizontal(), 10)
      .padding(EdgeSet::vertical(), 5)
      .background(Alignment::center(), Capsule(RoundedCornerStyle::continuous, offerCapsuleFill()));
}

nlohmann::ordered_json OfferTimeCapsule::fields() const {
  return {{"state", stateFields(state)}, {"isStale", isStale}, {"size", size}};
}

} // namespace offer
