#include "views/offer_badge_row.hpp"

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/capsule.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/hstack.hpp"
#include "platform/toolkit/text.hpp"
#include "views/palette.hpp"
#include "views/percent_text.hpp"
#include "views/state_fields.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace offer {

using namespace platform::toolkit;

View OfferBadgeRow::body() const {
  std::vector<View> children;
  // The pill keeps its whole text on one line, never cut at the "%" and never
  // wrapped; the label gives way first.
  if (const auto pill = shownPercentText(percentOffText)) {
    children.push_back(Text(*pill)
                           .font(Font::system(compact ? 12 : 13, FontWeight::bold))
                           .foregroundColor(Color::white())
                           .lineLimit(1)
                           .fixedSize(true, true)
                           .padding(EdgeSet::horizontal(), compact ? 7 : 9)
                           .padding(EdgeSet::vertical(), compact ? 3 : 4)
                           .background(Alignment::center(), Capsule(RoundedCornerStyle::continuous, offerAccent())));
  }
  children.push_back(Text("LIMITED TIME")
                         .font(Font::system(compact ? 10 : 11, FontWeight::bold))
                         .tracking(1.5)
                         .foregroundColor(offerAccent())
                         .lineLimit(1)
                         .minimumScaleFactor(0.7));
  return HStack(VerticalAlignment::center, compact ? 6 : 8, children);
}

nlohmann::ordered_json OfferBadgeRow::fields() const {
  return {{"percentOffText", optionalTextField(percentOffText)}, {"compact", compact}};
}

} // namespace offer
