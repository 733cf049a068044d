#include "views/offer_short_percent.hpp"

#include "platform/system/unicode.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/image.hpp"
#include "platform/toolkit/text.hpp"
#include "views/palette.hpp"
#include "views/percent_text.hpp"
#include "views/state_fields.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace offer {

using namespace platform::toolkit;

View OfferShortPercent::body() const {
  if (const auto shown = shownPercentText(percentOffText)) {
    // The cut is made in the trimmed text, and a "%" carrying a combining mark
    // is a different character, so it is not a place to cut.
    std::string shortText = *shown;
    if (const auto percent = platform::system::unicode::firstCluster(*shown, "%")) {
      shortText = shown->substr(0, percent->offset + percent->length);
    }
    return Text(std::move(shortText))
        .font(Font::system(size, FontWeight::heavy))
        .foregroundColor(offerAccent())
        .lineLimit(1)
        .minimumScaleFactor(0.6);
  }
  return Image("clock.fill").font(Font::system(size, FontWeight::semibold)).foregroundColor(offerAccent());
}

nlohmann::ordered_json OfferShortPercent::fields() const {
  return {{"percentOffText", optionalTextField(percentOffText)}, {"size", size}};
}

} // namespace offer
