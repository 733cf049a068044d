// The offer the benchmarks measure: two hours from a fixed start, its views
// built a minute in, as a phone would build them.
#pragma once

#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "extension/offer_context.hpp"
#include "platform/system/date.hpp"
#include "simulator/stage/presentations.hpp"
#include "state/offer_activity_attributes.hpp"

#include <optional>
#include <string>

namespace bench_fixture {

inline const platform::system::Date startedAt(819126000);
inline const platform::system::Date builtAt = startedAt.addingTimeInterval(60);

inline offer::OfferActivityContext context() {
  return offer::OfferActivityContext(offer::ContentState{.startedAt = startedAt,
                                                         .endsAt = startedAt.addingTimeInterval(7200),
                                                         .perWeekText = "$4.99/week",
                                                         .percentOffText = "50% OFF"},
                                     false);
}

inline simulator::BuiltPresentations buildAll() {
  platform::system::ScopedClock clock(builtAt);
  const auto ctx = context();
  return {offer::lockScreenPresentation(ctx), simulator::build(offer::dynamicIslandPresentation(ctx))};
}

} // namespace bench_fixture
