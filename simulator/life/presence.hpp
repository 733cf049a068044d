#pragma once

#include "simulator/input/activity_input.hpp"
#include "simulator/life/lifecycle.hpp"

#include <optional>
#include <string>

namespace simulator {

// What a single state or payload leaves on the phone at `now`. A state is
// the app's own start: the activity runs. A push is played through the
// lifecycle as the device plays it: a start starts an activity (where the
// system can), an update or an end arrives at one that runs, at its
// timestamp (or `now`), and time then passes up to `now`.
struct Presence {
  // None when nothing runs at all: a start the system ignores.
  std::optional<ActivityStatus> status;
  std::optional<platform::system::Date> endedAt;
  std::optional<platform::system::Date> dismissedAt;
  // "on the lock screen only, until …".
  std::string description;
  // What the one push makes certain, as a timeline of it would say it: the
  // system's end of a start that runs too long, the ended form shown over a
  // running offer from the push's arrival; or that the system shows none.
  Diagnostics diagnostics;
};
Presence presenceOf(const ActivityInput& input, platform::system::Date now, const LifecycleContext& context);

} // namespace simulator
