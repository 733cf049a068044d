#include "simulator/life/lifecycle.hpp"

#include "platform/system/names.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/findings/describe.hpp"

#include <algorithm>

namespace simulator {

namespace host = platform::host;
namespace sys = platform::system;
using sys::Date;

namespace {

constexpr sys::OperatingSystemVersion pushToStartSince{17, 2, 0};
constexpr sys::OperatingSystemVersion staleMarkSince{16, 2, 0};

Transition ignored(const std::optional<Activity>& before, std::string reason, const std::string& label,
                   Date at, Diagnostics findings = {}) {
  Transition t;
  t.activity = before;
  t.reason = reason;
  findings.push_back(Diagnostic{Severity::warning, "lifecycle.ignoredPush", std::nullopt, std::nullopt,
                                label + " at " + describeDate(at) + " is ignored: " + reason,
                                {{"push", label}, {"at", describeDate(at)}, {"reason", reason}}});
  t.diagnostics = std::move(findings);
  return t;
}

void rebuild(Activity& a, Date at, Transition& t) {
  a.builtAt = at;
  a.builtStale = a.stale;
  t.rebuilt = true;
}

// The stale date as the content now stands: passed or not, where the system has a stale mark.
void settleStaleMark(Activity& a, Date at, const LifecycleContext& context) {
  a.stale = context.systemVersion >= staleMarkSince && a.staleDate && at >= *a.staleDate;
}

std::optional<host::DecodedActivity> decodeContent(const Json& state, std::vector<std::string> path, Date at,
                                                   const LifecycleContext& context, Diagnostics& findings) {
  if (!context.widget) return std::nullopt;
  path.emplace_back("content-state");
  return readContentState(*context.widget, state, path, at, findings);
}

std::vector<std::string> withAps(std::vector<std::string> path) {
  path.emplace_back("aps");
  return path;
}

void checkSystemEndsFirst(const Activity& a, Diagnostics& out) {
  const auto ends = contentEndsAt(a.content);
  const Date systemEnd = a.startedAt.addingTimeInterval(systemEndDelay);
  if (ends && *ends > systemEnd) {
    out.push_back(Diagnostic{Severity::warning, "lifecycle.systemEndsFirst", std::nullopt, std::nullopt,
                             "the offer ends at " + describeDate(*ends) + ", more than 8 hours after the activity started (" +
                                 describeDate(a.startedAt) + "): the system ends the activity at " +
                                 describeDate(systemEnd) + ", " + describeDuration(ends->timeIntervalSince(systemEnd)) +
                                 " before the offer does",
                             {{"endsAt", describeDate(*ends)}, {"systemEnd", describeDate(systemEnd)}}});
  }
}

void end(Activity& a, Date at, std::optional<Date> dismissal, const std::string& why, Transition& t) {
  a.status = ActivityStatus::ended;
  a.endedAt = at;
  // The system removes an ended activity 4 hours after its end at the latest,
  // and never later than 4 hours past its own 8-hour limit.
  const Date latest = std::min(at.addingTimeInterval(defaultDismissalDelay),
                               a.startedAt.addingTimeInterval(systemEndDelay + defaultDismissalDelay));
  const Date when = dismissal ? std::min(*dismissal, latest) : latest;
  if (when <= at) {
    a.status = ActivityStatus::dismissed;
    a.dismissAt = at;
    t.reason = why + "; its dismissal-date is not after the end, so it leaves the lock screen at once";
    t.diagnostics.push_back(Diagnostic{Severity::note, "lifecycle.lingers", std::nullopt, std::nullopt,
                                       "the ended activity is removed at once (" + describeDate(at) + ")",
                                       {{"seconds", 0}}});
    return;
  }
  a.dismissAt = when;
  t.reason = why;
  t.diagnostics.push_back(Diagnostic{
      Severity::note, "lifecycle.lingers", std::nullopt, std::nullopt,
      "the ended activity stays on the lock screen for " + describeDuration(when.timeIntervalSince(at)) + ", until " +
          describeDate(when) + (dismissal ? (*dismissal > latest ? " (the system's limit, before its dismissal-date)" : "")
                                          : " (no dismissal-date: the system's default of 4 hours)"),
      {{"seconds", when.timeIntervalSince(at)}, {"until", describeDate(when)}}});
}

Transition applyPush(const std::optional<Activity>& before, const event::Push& e, const LifecycleContext& context) {
  const PushPayload& p = e.payload;
  const Date at = e.receivedAt;
  if (!p.event) return ignored(before, "it names no event the device knows", e.label, at);
  if (*p.event == PushEvent::start) {
    if (context.systemVersion < pushToStartSince) {
      return ignored(before, "a push can start an activity only from system 17.2 (this is " + context.systemVersion.string() + ")",
                     e.label, at);
    }
    if (before) return ignored(before, "the activity has already started", e.label, at);
    if (!p.contentState) return ignored(before, "it carries no content-state", e.label, at);
    Diagnostics findings;
    auto content = decodeContent(*p.contentState, withAps(e.path), at, context, findings);
    if (!content) return ignored(before, "its content-state cannot be decoded", e.label, at, std::move(findings));
    Transition t;
    Activity a;
    a.startedAt = at;
    a.contentState = *p.contentState;
    a.content = std::move(*content);
    a.staleDate = p.staleDate;
    a.lastTimestamp = p.timestamp;
    settleStaleMark(a, at, context);
    rebuild(a, at, t);
    t.diagnostics = std::move(findings);
    checkSystemEndsFirst(a, t.diagnostics);
    t.applied = true;
    t.reason = "started by push";
    t.activity = std::move(a);
    return t;
  }
  if (!before || before->status == ActivityStatus::dismissed) {
    return ignored(before, before ? "the activity has been dismissed" : "no activity has started", e.label, at);
  }
  if (before->status == ActivityStatus::ended) {
    return ignored(before, std::string("an ") + std::string(name(*p.event)) + " after the end has no effect", e.label, at);
  }
  if (!p.timestamp) return ignored(before, "it has no timestamp", e.label, at);
  if (before->lastTimestamp && *p.timestamp <= *before->lastTimestamp) {
    return ignored(before,
                   "its timestamp " + describeDate(*p.timestamp) + " is not newer than the last applied push's (" +
                       describeDate(*before->lastTimestamp) + ")",
                   e.label, at);
  }
  Transition t;
  Activity a = *before;
  if (p.contentState) {
    auto content = decodeContent(*p.contentState, withAps(e.path), at, context, t.diagnostics);
    if (!content) return ignored(before, "its content-state cannot be decoded", e.label, at, std::move(t.diagnostics));
    a.contentState = *p.contentState;
    a.content = std::move(*content);
  } else if (*p.event == PushEvent::update) {
    return ignored(before, "an update must carry a content-state", e.label, at);
  }
  a.lastTimestamp = p.timestamp;
  // A stale date is the push's: a new one replaces the last, none clears it.
  a.staleDate = p.staleDate;
  settleStaleMark(a, at, context);
  t.applied = true;
  if (*p.event == PushEvent::update) {
    t.reason = "content applied";
    checkSystemEndsFirst(a, t.diagnostics);
  } else {
    end(a, at, p.dismissalDate,
        p.contentState ? "ended with new content" : "ended; the last content stays", t);
  }
  if (a.status != ActivityStatus::dismissed) rebuild(a, at, t);
  t.activity = std::move(a);
  return t;
}

} // namespace

std::string_view name(ActivityStatus status) {
  constexpr sys::Named<ActivityStatus> names[] = {
      {ActivityStatus::active, "active"}, {ActivityStatus::ended, "ended"}, {ActivityStatus::dismissed, "dismissed"}};
  return nameIn(names, status);
}

Date instantOf(const Event& e) {
  return std::visit(
      [](const auto& v) {
        if constexpr (requires { v.receivedAt; }) {
          return v.receivedAt;
        } else {
          return v.at;
        }
      },
      e);
}

std::string describe(const Event& e) {
  if (const auto* push = std::get_if<event::Push>(&e)) {
    return push->label + " (" + (push->payload.event ? std::string(name(*push->payload.event)) : "no event") + ")";
  }
  if (std::holds_alternative<event::LocalStart>(e)) return "start (by the app)";
  if (std::holds_alternative<event::StaleDatePassed>(e)) return "stale date passes";
  if (std::holds_alternative<event::SystemEnd>(e)) return "system end (8 hours after the start)";
  return "dismissal";
}

std::optional<Date> contentEndsAt(const host::DecodedActivity& content) {
  for (const sys::CodedField& f : content.fields) {
    if (f.key == "endsAt" && f.kind == sys::CodedField::Kind::date) return f.date;
  }
  return std::nullopt;
}

Transition apply(const std::optional<Activity>& before, const Event& e, const LifecycleContext& context) {
  if (const auto* push = std::get_if<event::Push>(&e)) return applyPush(before, *push, context);
  Transition t;
  t.activity = before;
  if (const auto* start = std::get_if<event::LocalStart>(&e)) {
    if (before) {
      t.reason = "the activity has already started";
      return t;
    }
    Activity a;
    a.startedAt = start->at;
    auto content = decodeContent(start->contentState, start->path, start->at, context, t.diagnostics);
    if (!content) {
      t.reason = "its content-state cannot be decoded";
      return t;
    }
    a.contentState = start->contentState;
    a.content = std::move(*content);
    a.staleDate = start->staleDate;
    settleStaleMark(a, start->at, context);
    rebuild(a, start->at, t);
    checkSystemEndsFirst(a, t.diagnostics);
    t.applied = true;
    t.reason = "started by the app";
    t.activity = std::move(a);
    return t;
  }
  if (!before || before->status == ActivityStatus::dismissed) {
    t.reason = "nothing is shown";
    return t;
  }
  Activity a = *before;
  const Date at = instantOf(e);
  if (std::holds_alternative<event::StaleDatePassed>(e)) {
    settleStaleMark(a, at, context);
    if (a.stale == before->stale) {
      t.reason = "the stale mark is unchanged";
      return t;
    }
    t.applied = true;
    t.reason = "the content is marked stale";
    rebuild(a, at, t);
  } else if (std::holds_alternative<event::SystemEnd>(e)) {
    if (a.status != ActivityStatus::active) {
      t.reason = "already ended";
      return t;
    }
    t.applied = true;
    end(a, at, std::nullopt, "the system ends an activity 8 hours after it started", t);
    if (a.status != ActivityStatus::dismissed) rebuild(a, at, t);
  } else {
    t.applied = true;
    t.reason = "the ended activity leaves the lock screen";
    a.status = ActivityStatus::dismissed;
  }
  t.activity = std::move(a);
  return t;
}

std::optional<Event> nextTimedEvent(const Activity& a, const LifecycleContext& context) {
  std::optional<Event> next;
  auto consider = [&](Event candidate) {
    if (!next || instantOf(candidate) < instantOf(*next)) next = std::move(candidate);
  };
  if (a.status == ActivityStatus::dismissed) return next;
  if (context.systemVersion >= staleMarkSince && a.staleDate && !a.stale) consider(event::StaleDatePassed{*a.staleDate});
  if (a.status == ActivityStatus::active) consider(event::SystemEnd{a.startedAt.addingTimeInterval(systemEndDelay)});
  if (a.status == ActivityStatus::ended && a.dismissAt) consider(event::Dismissal{*a.dismissAt});
  return next;
}

Presence presenceAt(const ActivityInput& input, Date now, const LifecycleContext& context) {
  Presence presence;
  if (!input.payload || input.payload->event != PushEvent::end) {
    presence.description = "shown on the lock screen and in the Dynamic Island";
    return presence;
  }
  const Date arrival = input.payload->timestamp.value_or(now);
  Activity running;
  running.startedAt = arrival;
  if (input.activity) running.content = *input.activity;
  Transition t = apply(running, event::Push{arrival, *input.payload, "the push", {}}, context);
  std::optional<Activity> a = std::move(t.activity);
  while (a) {
    const auto next = nextTimedEvent(*a, context);
    if (!next || instantOf(*next) > now) break;
    a = apply(a, *next, context).activity;
  }
  if (!a) return presence;
  presence.status = a->status;
  presence.endedAt = a->endedAt;
  presence.dismissedAt = a->dismissAt;
  if (a->status == ActivityStatus::dismissed) {
    const Date gone = a->dismissAt.value_or(arrival);
    presence.description = "removed " + describeRelative(gone, now) + " (" + describeDate(gone) + "): nothing is shown";
  } else if (a->status == ActivityStatus::ended && a->dismissAt) {
    presence.description = "on the lock screen only, until " + describeDate(*a->dismissAt) + " (" +
                           describeRelative(*a->dismissAt, now) + ")" +
                           (input.payload->dismissalDate ? "" : ", 4 hours after the end, as no dismissal-date is given");
  } else {
    presence.description = "shown on the lock screen and in the Dynamic Island";
  }
  return presence;
}

} // namespace simulator
