#pragma once

#include "platform/system/date.hpp"
#include "state/offer_activity_attributes.hpp"

#include <compare>

namespace offer {

// The range the countdown and the bar run over. The record may hold its dates
// the wrong way round; the lower bound is then endsAt itself, so the range is
// never inverted (at worst it has zero length).
inline platform::system::ClosedDateRange countdownRange(const ContentState& state) {
  const platform::system::Date lower = state.endsAt < state.startedAt ? state.endsAt : state.startedAt;
  return {lower, state.endsAt};
}

} // namespace offer
