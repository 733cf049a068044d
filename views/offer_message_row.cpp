#include "views/offer_message_row.hpp"

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/circle.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/hstack.hpp"
#include "platform/toolkit/image.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/vstack.hpp"
#include "platform/toolkit/zstack.hpp"
#include "views/palette.hpp"
#include "views/state_fields.hpp"

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace offer {

using namespace platform::toolkit;

View OfferMessageRow::body() const {
  // Both headlines share one font and layout, so the row does not jump when
  // the offer ends.
  const View headline = Text(isStale ? "Offer ended" : "Your 3D studio is almost ready")
                            .font(Font::system(titleSize, FontWeight::bold))
                            .foregroundColor(Color::white())
                            .lineLimit(titleLines)
                            .minimumScaleFactor(titleShrinks ? 0.85 : 1.0)
                            .fixedSize(false, true);
  const View subline = Text("Your first model is waiting")
                           .font(Font::system(subtitleSize))
                           .foregroundColor(offerSecondaryText())
                           .lineLimit(1)
                           .minimumScaleFactor(0.8);

  modifier::FlexibleFrame columnBounds;
  columnBounds.maxWidth = std::numeric_limits<double>::infinity();
  columnBounds.alignment = Alignment::leading();
  const View column = VStack(HorizontalAlignment::leading, 3, {headline, subline}).frame(columnBounds);

  const View chevronCircle = ZStack(Alignment::center(),
                                    {
                                        Circle(offerAccent()),
                                        Image("chevron.right")
                                            .font(Font::system(circle * 0.42, FontWeight::bold))
                                            .foregroundColor(Color::white()),
                                    })
                                 .frame(circle, circle, Alignment::center());

  return HStack(VerticalAlignment::center, 12, {column, chevronCircle});
}

nlohmann::ordered_json OfferMessageRow::fields() const {
  return {{"state", stateFields(state)}, {"isStale", isStale},           {"titleSize", titleSize},
          {"titleLines", titleLines},    {"subtitleSize", subtitleSize}, {"circle", circle},
          {"titleShrinks", titleShrinks}};
}

} // namespace offer
