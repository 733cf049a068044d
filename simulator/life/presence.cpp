#include "simulator/life/presence.hpp"

#include "platform/host/widget_bundle.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/life/timeline.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace simulator {

using platform::system::Date;

namespace {
constexpr const char* everywhere = "shown on the lock screen and in the Dynamic Island";
} // namespace

std::string describePresence(const Activity& a, Date now) {
  if (a.status == ActivityStatus::dismissed) {
    const Date gone = a.dismissAt.value_or(now);
    return "removed " + describeRelative(gone, now) + " (" + describeDate(gone) + "): nothing is shown";
  }
  if (a.status == ActivityStatus::ended && a.dismissAt) {
    const bool byDefault = a.endedAt && *a.dismissAt == a.endedAt->addingTimeInterval(rules::endedLinger);
    return "on the lock screen only, until " + describeDate(*a.dismissAt) + " (" + describeRelative(*a.dismissAt, now) +
           ")" +
           (byDefault ? ", " + describeDuration(rules::endedLinger) + " after the end, as no dismissal-date is given"
                      : "");
  }
  return everywhere;
}

Presence presenceOf(const ActivityInput& input, Date now, const LifecycleContext& context,
                    const PresenceOptions& options) {
  Presence presence;
  if (auto none = noLiveActivities(context)) {
    presence.description = "not shown: " + none->message;
    presence.diagnostics.push_back(std::move(*none));
    return presence;
  }
  Transition pushed;
  if (!input.payload) {
    // The app starts it with the state, when the views were built.
    if (!input.activity) return presence;
    const event::LocalStart start{options.builtAt.value_or(now), Content{Json(), input.activity}, std::nullopt, {}};
    pushed = apply(std::nullopt, start, context);
  } else {
    const PushPayload& payload = *input.payload;
    // A push checked before its timestamp is taken to have arrived by then.
    const Date arrival = options.builtAt.value_or(std::min(payload.timestamp.value_or(now), now));
    event::Push push{arrival, payload, std::nullopt, {}, std::nullopt};
    if (payload.contentState) push.content = Content{*payload.contentState, input.activity};
    std::optional<Activity> before;
    if (payload.event != PushEvent::start) {
      // An update or an end meets the activity the server means: one running.
      Activity running;
      running.startedAt = arrival;
      if (input.activity) running.content = *input.activity;
      before = std::move(running);
    }
    pushed = apply(before, push, context);
    // What applying it found, as a timeline says it; but only a start push
    // knows when the activity started, and with it when the system ends it.
    if (pushed.applied) {
      for (const Diagnostic& d : pushed.diagnostics) {
        if (d.code != code("lifecycle.systemEndsFirst") || payload.event == PushEvent::start)
          presence.diagnostics.push_back(d);
      }
    }
  }
  std::optional<Activity> a = pushed.activity;
  // The host's own mark holds from the start, where the system has marks.
  if (a && options.hostMarksStale && context.systemVersion >= rules::staleMarkSince) {
    a->staleMark = true;
    a->builtStaleMark = true;
  }
  // Time passing brings the rest; the first rebuild after the push ends
  // what it built, as in a timeline.
  std::optional<Date> rebuiltAt;
  for (const Step& step : advance(a, Date(std::numeric_limits<double>::infinity()), context)) {
    if (!rebuiltAt && (step.transition.rebuilt ||
                       (step.transition.activity && step.transition.activity->status == ActivityStatus::dismissed))) {
      rebuiltAt = instantOf(step.event);
    }
  }
  // Views built stale over a running offer at the push's arrival: no later
  // push can undo what is already on show.
  if (input.payload && pushed.applied && pushed.rebuilt && a) {
    if (auto early = endedWhileRunning(*a, rebuiltAt, context)) presence.diagnostics.push_back(std::move(*early));
  }
  for (const Step& step : advance(a, now, context))
    a = step.transition.activity;

  if (!a) {
    presence.description = "not shown: " + pushed.reason;
    return presence;
  }
  presence.status = a->status;
  presence.endedAt = a->endedAt;
  presence.dismissedAt = a->dismissAt;
  presence.description = describePresence(*a, now);
  presence.activity = std::move(a);
  return presence;
}

} // namespace simulator
