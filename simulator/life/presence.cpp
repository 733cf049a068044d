#include "simulator/life/presence.hpp"

#include "platform/host/widget_bundle.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/presentation.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace simulator {

using platform::system::Date;

namespace {
constexpr const char* everywhere = "shown on the lock screen and in the Dynamic Island";
// A state drawn after the system has ended the activity it started: what
// is left of it on the phone then, as a timeline from that start says it.
Diagnostic endedBySystem(const Activity& a, Date started, Date ended, Date now) {
  std::string what = "the offer started at " + describeDate(started) +
                     ", and an activity the app started with it is "
                     "ended by the system " +
                     describeDuration(rules::systemEndDelay) + " later, at " + describeDate(ended) +
                     ": the Dynamic Island drops it then";
  if (a.status == ActivityStatus::dismissed) {
    what += ", and the lock screen " + describeDuration(a.dismissAt.value_or(ended).timeIntervalSince(ended)) +
            " after, at " + describeDate(a.dismissAt.value_or(ended)) + "; at " + describeDate(now) +
            " nothing is shown";
  } else if (a.dismissAt) {
    what += "; the lock screen shows it until " + describeDate(*a.dismissAt);
  }
  Json figures{{"started", describeDate(started)}, {"systemEnd", describeDate(ended)}};
  if (a.dismissAt) figures["dismissed"] = describeDate(*a.dismissAt);
  return Diagnostic{code("lifecycle.endedBySystem"), std::nullopt, std::nullopt, what, std::move(figures)};
}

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
  // When the app started it with the state, if that was earlier than the
  // views were built; the views stay the ones built then, until the system
  // rebuilds them itself.
  std::optional<Date> startedEarlier;
  const Date build = options.builtAt.value_or(now);
  if (!input.payload) {
    if (!input.activity) return presence;
    // The app starts it with the state, at the latest when its offer starts:
    // drawn long after, the system's own end has come and gone, as a
    // timeline from that start shows. Views said to be built at an instant
    // the system would already have ended such a start were built by a
    // later one.
    Date start = build;
    if (const auto& range = input.activity->activeRange; range && range->start < build) {
      if (!options.builtAt || build < range->start.addingTimeInterval(rules::systemEndDelay)) {
        start = range->start;
        startedEarlier = start;
      }
    }
    const event::LocalStart local{start, Content{Json(), input.activity}, std::nullopt, {}};
    pushed = apply(std::nullopt, local, context);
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
  std::optional<Date> systemEnd;
  for (const Step& step : advance(a, now, context)) {
    a = step.transition.activity;
    if (std::holds_alternative<event::SystemEnd>(step.event) && step.transition.applied)
      systemEnd = instantOf(step.event);
  }
  // Still running as built at the instant asked: the views are those.
  if (startedEarlier && a && a->builtAt == *startedEarlier) a->builtAt = std::max(build, *startedEarlier);
  if (startedEarlier && systemEnd && a)
    presence.diagnostics.push_back(endedBySystem(*a, *startedEarlier, *systemEnd, now));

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
