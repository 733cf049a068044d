#pragma once

#include "platform/system/date.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/rules.hpp"

#include <optional>
#include <string>

namespace simulator {

// What a single state or payload leaves on the phone at `now`, played
// through the lifecycle as a timeline plays it, so that an input and a frame
// stand on one model. A state is the app's own start, at `builtAt`. A push
// arrives at `builtAt` when given, else at its timestamp (or `now`, if that
// is later than `now`): a start starts an activity (where the system can),
// an update or an end arrives at one that runs; then time passes up to `now`.
struct PresenceOptions {
  std::optional<platform::system::Date> builtAt;
  // The host marks the content out of date from the start (--stale).
  bool hostMarksStale = false;
};
struct Presence {
  // None when nothing runs at all: a start the system ignores.
  std::optional<ActivityStatus> status;
  std::optional<platform::system::Date> endedAt;
  std::optional<platform::system::Date> dismissedAt;
  // "on the lock screen only, until …".
  std::string description;
  // The activity as it stands at `now`: when its views were built, with
  // which stale mark, and its stale date.
  std::optional<Activity> activity;
  // What the one push makes certain, as a timeline of it would say it: the
  // system's end of a start that runs too long, the ended form shown over a
  // running offer from the push's arrival; or that the system shows none.
  Diagnostics diagnostics;
};
Presence presenceOf(const ActivityInput& input, platform::system::Date now, const LifecycleContext& context,
                    const PresenceOptions& options = {});

// What is shown of an activity at `now`, in words: "shown on the lock screen
// and in the Dynamic Island", "on the lock screen only, until …", "removed …".
std::string describePresence(const Activity& activity, platform::system::Date now);

} // namespace simulator
