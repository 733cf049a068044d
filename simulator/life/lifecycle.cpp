#include "simulator/life/lifecycle.hpp"

#include "platform/system/names.hpp"
#include "platform/system/url.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/presentation.hpp"

#include <algorithm>
#include <compare>
#include <iterator>
#include <utility>

namespace simulator {

namespace sys = platform::system;
using sys::Date;

namespace {

std::string nameOf(const event::Push& push) { return push.path.empty() ? std::string("the push") : keyPath(push.path); }

Transition ignored(const std::optional<Activity>& before, std::string reason, const event::Push& push) {
  Transition t;
  t.activity = before;
  t.reason = reason;
  Json figures{{"at", describeDate(push.receivedAt)}, {"reason", reason}};
  if (push.index) figures["push"] = *push.index;
  t.diagnostics.push_back(Diagnostic{
      code("lifecycle.ignoredPush"), push.path.empty() ? std::nullopt : std::optional(keyPath(push.path)), std::nullopt,
      "the push at " + nameOf(push) + " (received " + describeDate(push.receivedAt) + ") is ignored: " + reason,
      figures});
  return t;
}

void rebuild(Activity& a, Date at, Transition& t) {
  a.builtAt = at;
  a.builtStaleMark = a.staleMark;
  t.rebuilt = true;
}

// The stale date as the content now stands: passed or not, where the system has a stale mark.
void settleStaleMark(Activity& a, Date at, const LifecycleContext& context) {
  a.staleMark = context.systemVersion >= rules::staleMarkSince && a.staleDate && at >= *a.staleDate;
}

void checkSystemEndsFirst(const Activity& a, Diagnostics& out) {
  if (!a.content.activeRange) return;
  const Date ends = a.content.activeRange->end;
  const Date systemEnd = a.startedAt.addingTimeInterval(rules::systemEndDelay);
  if (ends > systemEnd) {
    out.push_back(Diagnostic{code("lifecycle.systemEndsFirst"),
                             std::nullopt,
                             std::nullopt,
                             "the offer ends at " + describeDate(ends) + ", more than " +
                                 describeDuration(rules::systemEndDelay) + " after the activity started (" +
                                 describeDate(a.startedAt) + "): the system ends the activity at " +
                                 describeDate(systemEnd) + ", " + describeDuration(ends.timeIntervalSince(systemEnd)) +
                                 " before the offer does",
                             {{"ends", describeDate(ends)}, {"systemEnd", describeDate(systemEnd)}}});
  }
}

// An activity begins, by the app or by a push, with its first content.
Transition start(Date at, const Content& content, std::optional<Date> staleDate, std::optional<Date> timestamp,
                 std::string reason, const LifecycleContext& context) {
  Transition t;
  Activity a;
  a.startedAt = at;
  a.contentState = content.sent;
  a.content = *content.decoded;
  a.staleDate = staleDate;
  a.lastTimestamp = timestamp;
  settleStaleMark(a, at, context);
  rebuild(a, at, t);
  checkSystemEndsFirst(a, t.diagnostics);
  t.applied = true;
  t.reason = std::move(reason);
  t.activity = std::move(a);
  return t;
}

// `bySystem`: no push ended it; the system did, at its limit. The note about
// how long it stays then names that end, so nobody looks for a push.
void end(Activity& a, Date at, std::optional<Date> dismissal, const std::string& why, Transition& t,
         bool bySystem = false) {
  const std::string whose = bySystem ? "the system ends the activity at " + describeDate(at) + ", " +
                                           describeDuration(rules::systemEndDelay) +
                                           " after it started, and the ended activity"
                                     : "the ended activity";
  a.status = ActivityStatus::ended;
  a.endedAt = at;
  // The system removes an ended activity some hours after its end at the
  // latest, and never later than that past its own limit on the activity.
  const Date latest = std::min(at.addingTimeInterval(rules::endedLinger),
                               a.startedAt.addingTimeInterval(rules::systemEndDelay + rules::endedLinger));
  const Date when = dismissal ? std::min(*dismissal, latest) : latest;
  if (when <= at) {
    a.status = ActivityStatus::dismissed;
    a.dismissAt = at;
    t.reason = why + "; its dismissal-date is not after the end, so it leaves the lock screen at once";
    t.diagnostics.push_back(Diagnostic{code("lifecycle.lingers"),
                                       std::nullopt,
                                       std::nullopt,
                                       whose + " is removed at once (" + describeDate(at) + ")",
                                       {{"seconds", 0}}});
    return;
  }
  a.dismissAt = when;
  t.reason = why;
  // A dismissal the system overrides leaves earlier than the server meant.
  if (dismissal && *dismissal > latest.addingTimeInterval(rules::dateTolerance)) {
    t.diagnostics.push_back(Diagnostic{
        code("payload.dismissalBeyondLimit"),
        std::nullopt,
        std::nullopt,
        "the \"dismissal-date\" is " + describeDate(*dismissal) + ", " +
            describeDuration(dismissal->timeIntervalSince(at)) + " after the end (" + describeDate(at) +
            "): the system removes an ended activity " + describeDuration(rules::endedLinger) +
            " after it ends at the latest, whatever the date says, so it leaves at " + describeDate(latest) +
            ", not when the server meant",
        {{"key", "dismissal-date"}, {"dismissalDate", describeDate(*dismissal)}, {"leaves", describeDate(latest)}}});
  }
  t.diagnostics.push_back(Diagnostic{
      code("lifecycle.lingers"),
      std::nullopt,
      std::nullopt,
      whose + " stays on the lock screen for " + describeDuration(when.timeIntervalSince(at)) + ", until " +
          describeDate(when) +
          (dismissal ? (*dismissal > latest ? " (the system's limit, before its dismissal-date)" : "")
                     : " (no dismissal-date: the system's default of " + describeDuration(rules::endedLinger) + ")"),
      {{"seconds", when.timeIntervalSince(at)}, {"until", describeDate(when)}}});
}

// The pushes a system without Live Activities receives change nothing; its
// start says so once.
Transition notSupported(const std::optional<Activity>& before, const Diagnostic& finding, bool starts) {
  Transition t;
  t.activity = before;
  t.reason = finding.message;
  if (starts) t.diagnostics.push_back(finding);
  return t;
}

// A retry: the same timestamp and content as the push last applied, which
// the device ignores and which changes nothing on screen.
bool repeatsLast(const Activity& a, const event::Push& e) {
  const PushPayload& p = e.payload;
  return a.lastTimestamp && p.timestamp && *p.timestamp == *a.lastTimestamp && e.content &&
         e.content->sent == a.contentState && p.staleDate == a.staleDate;
}

Transition repeated(const std::optional<Activity>& before, const event::Push& e) {
  Transition t;
  t.activity = before;
  t.reason = "it repeats the last applied push (the same timestamp and content)";
  Json figures{{"at", describeDate(e.receivedAt)}, {"reason", t.reason}};
  if (e.index) figures["push"] = *e.index;
  t.diagnostics.push_back(Diagnostic{
      code("lifecycle.repeatedPush"), e.path.empty() ? std::nullopt : std::optional(keyPath(e.path)), std::nullopt,
      "the push at " + nameOf(e) + " (received " + describeDate(e.receivedAt) +
          ") repeats the last one applied, with the same timestamp and content, as a retry "
          "does: the device ignores it, and nothing on screen changes",
      figures});
  return t;
}

Transition applyPush(const std::optional<Activity>& before, const event::Push& e, const LifecycleContext& context) {
  const PushPayload& p = e.payload;
  const Date at = e.receivedAt;
  if (const auto none = noLiveActivities(context))
    return notSupported(before, *none, p.event == PushEvent::start && !before);
  if (e.bytes > rules::activityDataLimit) {
    return ignored(before,
                   "the push service refuses it: " + std::to_string(e.bytes) + " bytes, over its limit of " +
                       std::to_string(rules::activityDataLimit),
                   e);
  }
  if (!p.event)
    return ignored(before,
                   p.unknownEvent ? quoteText(*p.unknownEvent) + " is not an event the device knows: \"start\", "
                                                                 "\"update\" or \"end\""
                                  : std::string("it names no event the device knows"),
                   e);
  if (e.unreadable) return ignored(before, "the device cannot read it: " + *e.unreadable, e);
  if (e.content && !e.content->decoded) return ignored(before, "its content-state cannot be decoded", e);
  if (*p.event == PushEvent::start) {
    if (context.systemVersion < rules::pushToStartSince) {
      return ignored(before,
                     "a push can start an activity only from system " + rules::pushToStartSince.string() +
                         " (this is " + context.systemVersion.string() + ")",
                     e);
    }
    if (before) return ignored(before, "the activity has already started", e);
    if (!e.content) return ignored(before, "it carries no content-state", e);
    if (p.inputPushChannel && context.systemVersion < rules::pushChannelSince) {
      return ignored(before,
                     "a start that names a channel needs system " + rules::pushChannelSince.string() + " (this is " +
                         context.systemVersion.string() + ")",
                     e);
    }
    return start(at, *e.content, p.staleDate, p.timestamp, "started by push", context);
  }
  if (!before || before->status == ActivityStatus::dismissed) {
    return ignored(before, before ? "the activity has been dismissed" : "no activity has started", e);
  }
  if (repeatsLast(*before, e)) return repeated(before, e);
  if (before->status == ActivityStatus::ended) {
    return ignored(before, std::string("an ") + std::string(name(*p.event)) + " after the end has no effect", e);
  }
  if (!p.timestamp) return ignored(before, "it has no timestamp", e);
  if (before->lastTimestamp && *p.timestamp <= *before->lastTimestamp) {
    return ignored(before,
                   "its timestamp " + describeDate(*p.timestamp) + " is not newer than the last applied push's (" +
                       describeDate(*before->lastTimestamp) + ")",
                   e);
  }
  if (!e.content && *p.event == PushEvent::update) return ignored(before, "an update must carry a content-state", e);
  Transition t;
  Activity a = *before;
  if (e.content) {
    a.contentState = e.content->sent;
    a.content = *e.content->decoded;
  }
  a.lastTimestamp = p.timestamp;
  // A push with content brings its own stale date, or none (rule
  // push.staleDateReplaces); an end without content keeps the last content
  // whole, its stale date with it (rule activity.endKeepsContent).
  if (e.content) a.staleDate = p.staleDate;
  settleStaleMark(a, at, context);
  t.applied = true;
  if (*p.event == PushEvent::update) {
    t.reason = "content applied";
    checkSystemEndsFirst(a, t.diagnostics);
  } else {
    end(a, at, p.dismissalDate, e.content ? "ended with new content" : "ended; the last content stays", t);
  }
  if (rules::showsOnLockScreen(a.status)) rebuild(a, at, t);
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
    const PushPayload& p = push->payload;
    if (!p.event && p.unknownEvent)
      return nameOf(*push) + " (" + quoteText(*p.unknownEvent) + ", not an event the device knows)";
    return nameOf(*push) + " (" + (p.event ? std::string(name(*p.event)) : "no event") + ")";
  }
  if (std::holds_alternative<event::LocalStart>(e)) return "start (by the app)";
  if (std::holds_alternative<event::StaleDatePassed>(e)) return "stale date passes";
  if (std::holds_alternative<event::SystemEnd>(e))
    return "system end (" + describeDuration(rules::systemEndDelay) + " after the start)";
  return "dismissal";
}

std::string_view codeOf(const Event& e) {
  constexpr std::string_view codes[] = {"start", "push", "stale", "end", "dismissal"};
  static_assert(std::size(codes) == std::variant_size_v<Event>);
  return codes[e.index()];
}

Transition apply(const std::optional<Activity>& before, const Event& e, const LifecycleContext& context) {
  if (const auto* push = std::get_if<event::Push>(&e)) return applyPush(before, *push, context);
  Transition t;
  t.activity = before;
  if (const auto* local = std::get_if<event::LocalStart>(&e)) {
    if (const auto none = noLiveActivities(context)) return notSupported(before, *none, !before);
    if (before) {
      t.reason = "the activity has already started";
      return t;
    }
    if (!local->content.decoded) {
      t.reason = "its content-state cannot be decoded";
      return t;
    }
    return start(local->at, local->content, local->staleDate, std::nullopt, "started by the app", context);
  }
  if (!before || before->status == ActivityStatus::dismissed) {
    t.reason = "nothing is shown";
    return t;
  }
  Activity a = *before;
  const Date at = instantOf(e);
  if (std::holds_alternative<event::StaleDatePassed>(e)) {
    settleStaleMark(a, at, context);
    if (a.staleMark == before->staleMark) {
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
    end(a, at, std::nullopt,
        "the system ends an activity " + describeDuration(rules::systemEndDelay) + " after it started", t, true);
    if (rules::showsOnLockScreen(a.status)) rebuild(a, at, t);
  } else {
    t.applied = true;
    t.reason = "the ended activity leaves the lock screen";
    a.status = ActivityStatus::dismissed;
  }
  t.activity = std::move(a);
  return t;
}

std::optional<Diagnostic> noLiveActivities(const LifecycleContext& context) {
  if (context.systemVersion >= context.liveActivitiesSince) return std::nullopt;
  return Diagnostic{
      code("system.noLiveActivities"),
      std::nullopt,
      std::nullopt,
      "system " + context.systemVersion.string() + " shows no Live Activities: they arrive with " +
          context.liveActivitiesSince.string() + " on this device, so nothing is shown",
      {{"systemVersion", context.systemVersion.string()}, {"since", context.liveActivitiesSince.string()}}};
}

BuildContext builtWith(const Activity& a, const LifecycleContext& context) {
  return BuildContext{a.builtAt, context.systemVersion,
                      context.systemVersion >= rules::staleMarkSince ? std::optional(a.builtStaleMark) : std::nullopt};
}

std::optional<Event> nextTimedEvent(const Activity& a, const LifecycleContext& context) {
  std::optional<Event> next;
  auto consider = [&](Event candidate) {
    if (!next || instantOf(candidate) < instantOf(*next)) next = std::move(candidate);
  };
  if (a.status == ActivityStatus::dismissed) return next;
  if (context.systemVersion >= rules::staleMarkSince && a.staleDate && !a.staleMark) {
    consider(event::StaleDatePassed{*a.staleDate});
  }
  if (a.status == ActivityStatus::active) {
    consider(event::SystemEnd{a.startedAt.addingTimeInterval(rules::systemEndDelay)});
  }
  if (a.status == ActivityStatus::ended && a.dismissAt) consider(event::Dismissal{*a.dismissAt});
  return next;
}

std::vector<Step> advance(const std::optional<Activity>& activity, Date until, const LifecycleContext& context) {
  std::vector<Step> steps;
  std::optional<Activity> current = activity;
  // Each timed event moves the activity on (stale, ended, dismissed), so
  // there are at most a few; the bound only guards the loop.
  for (int i = 0; current && i < 8; ++i) {
    std::optional<Event> next = nextTimedEvent(*current, context);
    if (!next || !(instantOf(*next) <= until)) break;
    Transition t = apply(current, *next, context);
    current = t.activity;
    steps.push_back(Step{std::move(*next), std::move(t)});
  }
  return steps;
}

StaleMark staleMarkAt(std::optional<Date> staleDate, Date now, bool hostMarksStale,
                      sys::OperatingSystemVersion systemVersion, bool fromPayload) {
  const bool datePassed = staleDate && now >= *staleDate;
  if (systemVersion < rules::staleMarkSince) {
    StaleMark mark{std::nullopt,
                   "none (system " + systemVersion.string() + " is older than " + rules::staleMarkSince.string() + ")",
                   std::nullopt};
    if (hostMarksStale || datePassed) {
      mark.finding = Diagnostic{code("context.noStaleMark"),
                                staleDate ? std::optional<std::string>("/aps/stale-date") : std::nullopt,
                                std::nullopt,
                                "the content is marked stale, but a system older than " +
                                    rules::staleMarkSince.string() + " has no stale mark: it is ignored",
                                {{"systemVersion", systemVersion.string()}}};
    }
    return mark;
  }
  if (hostMarksStale) return {true, "the host marks the content out of date", std::nullopt};
  if (staleDate) {
    return datePassed ? StaleMark{true,
                                  "the payload's stale-date, " + describeDate(*staleDate) + ", passed " +
                                      describeRelative(*staleDate, now),
                                  std::nullopt}
                      : StaleMark{false,
                                  "the payload's stale-date, " + describeDate(*staleDate) + ", is " +
                                      describeRelative(*staleDate, now),
                                  std::nullopt};
  }
  return {false, fromPayload ? "the payload has no stale-date" : "nothing marks the content out of date", std::nullopt};
}

} // namespace simulator
