#include "simulator/life/presence.hpp"

#include "simulator/findings/describe.hpp"
#include "simulator/life/timeline.hpp"

#include <limits>

namespace simulator {

using platform::system::Date;

namespace {
constexpr const char* everywhere = "shown on the lock screen and in the Dynamic Island";
} // namespace

Presence presenceOf(const ActivityInput& input, Date now, const LifecycleContext& context) {
  Presence presence;
  if (auto none = noLiveActivities(context)) {
    presence.description = "not shown: " + none->message;
    presence.diagnostics.push_back(std::move(*none));
    return presence;
  }
  if (!input.payload) {
    presence.status = ActivityStatus::active;
    presence.description = everywhere;
    return presence;
  }
  const PushPayload& payload = *input.payload;
  const Date arrival = payload.timestamp.value_or(now);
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
  const Transition pushed = apply(before, push, context);
  std::optional<Activity> a = pushed.activity;
  // What applying it found, as a timeline says it; but only a start push
  // knows when the activity started, and with it when the system ends it.
  if (pushed.applied) {
    for (const Diagnostic& d : pushed.diagnostics) {
      if (d.code != "lifecycle.systemEndsFirst" || payload.event == PushEvent::start) presence.diagnostics.push_back(d);
    }
  }
  // Time passing brings the rest; the first rebuild after the push ends
  // what it built, as in a timeline.
  std::optional<Date> rebuiltAt;
  for (const Step& step : advance(a, Date(std::numeric_limits<double>::infinity()), context)) {
    if (!rebuiltAt && (step.transition.rebuilt || (step.transition.activity &&
                                                   step.transition.activity->status == ActivityStatus::dismissed))) {
      rebuiltAt = instantOf(step.event);
    }
  }
  // Views built stale over a running offer at the push's arrival: no later
  // push can undo what is already on show.
  if (pushed.applied && pushed.rebuilt && a) {
    if (auto early = endedWhileRunning(*a, rebuiltAt, context)) presence.diagnostics.push_back(std::move(*early));
  }
  for (const Step& step : advance(a, now, context)) a = step.transition.activity;

  if (!a) {
    presence.description = "not shown: " + pushed.reason;
    return presence;
  }
  presence.status = a->status;
  presence.endedAt = a->endedAt;
  presence.dismissedAt = a->dismissAt;
  if (a->status == ActivityStatus::dismissed) {
    const Date gone = a->dismissAt.value_or(arrival);
    presence.description = "removed " + describeRelative(gone, now) + " (" + describeDate(gone) + "): nothing is shown";
  } else if (a->status == ActivityStatus::ended && a->dismissAt) {
    presence.description = "on the lock screen only, until " + describeDate(*a->dismissAt) + " (" +
                           describeRelative(*a->dismissAt, now) + ")" +
                           (payload.dismissalDate ? ""
                                                  : ", " + describeDuration(rules::endedLinger) +
                                                        " after the end, as no dismissal-date is given");
  } else {
    presence.description = everywhere;
  }
  return presence;
}

} // namespace simulator
