#include "views/offer_progress_line.hpp"

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/capsule.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/empty_view.hpp"
#include "platform/toolkit/progress_view.hpp"
#include "platform/toolkit/zstack.hpp"
#include "views/countdown_range.hpp"
#include "views/palette.hpp"
#include "views/state_fields.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace offer {

using namespace platform::toolkit;

View OfferProgressLine::body() const {
  std::vector<View> layers{Capsule(RoundedCornerStyle::continuous, offerTrack())};
  if (!isStale) {
    layers.push_back(ProgressView(countdownRange(state), true, EmptyView(), EmptyView())
                         .progressViewStyle(modifier::ProgressStyle::linear)
                         .tint(offerAccent()));
  }
  // One clip over both layers gives the track and the bar the same rounded ends.
  return ZStack(Alignment::leading(), layers)
      .frame(std::nullopt, 4, Alignment::center())
      .clipShape(ShapeKind::capsule, RoundedCornerStyle::continuous);
}

nlohmann::ordered_json OfferProgressLine::fields() const {
  return {{"state", stateFields(state)}, {"isStale", isStale}};
}

} // namespace offer
