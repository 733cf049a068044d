#include "simulator/life/timeline.hpp"

#include "platform/host/widget_bundle.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/life/build_context.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <compare>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

namespace simulator {

namespace sys = platform::system;
using sys::Date;
using Json = nlohmann::ordered_json;

namespace {

// The classic mistake: the offer's end passes while the views on show were
// built before it, so the phone keeps the live headline over 0:00 and an
// empty bar until something makes the host rebuild them.
void findLiveAfterEnd(const Timeline& timeline, const LifecycleContext& context, Diagnostics& out) {
  for (std::size_t i = 0; i < timeline.events.size(); ++i) {
    const TimelineEvent& built = timeline.events[i];
    if (!built.rebuilt || !built.after || built.after->status == ActivityStatus::dismissed) continue;
    const Activity& a = *built.after;
    if (!a.content.activeRange) continue;
    const Date ends = a.content.activeRange->end;
    const std::string endKey(a.content.activeRange->endKey);
    const std::optional<bool> flag = displayFlagAt(a.content, builtWith(a, context));
    if (!flag || *flag) continue; // built in its ended form already
    // These views are shown until the next rebuild or the dismissal.
    std::optional<Date> until;
    std::string how = "the activity is dismissed";
    for (std::size_t j = i + 1; j < timeline.events.size() && !until; ++j) {
      const TimelineEvent& next = timeline.events[j];
      if (next.rebuilt) {
        until = next.at;
        how = "the host rebuilds the views (" + next.what + ")";
      } else if (next.after && next.after->status == ActivityStatus::dismissed) {
        until = next.at;
      }
    }
    if (!until || *until <= ends) continue;
    const bool islandToo = rules::showsInIsland(a.status);
    // A fix already in the file is no fix: the stale date works only from
    // 16.2, and one that is set is moved rather than added.
    const std::string pushFix = "an update or end push at or after it";
    const std::string endAt = "\"" + endKey + "\" (" + number(ends.timeIntervalSince1970()) + ")";
    // The stale date belongs in what built the views on show: an end push
    // without content keeps the last content, and its stale date does nothing.
    const auto* push = std::get_if<event::Push>(&built.event);
    const bool endWithoutContent = push && push->payload.event == PushEvent::end && !push->content;
    const std::string in = " in " + built.what;
    std::string fix;
    if (context.systemVersion < rules::staleMarkSince) {
      fix = pushFix + " (a stale-date has no effect before " + rules::staleMarkSince.string() + ")";
    } else if (endWithoutContent) {
      fix = pushFix + " (a stale-date on " + built.what + ", an end without content, does nothing)";
    } else if (a.staleDate) {
      fix = "move the stale-date (" + number(a.staleDate->timeIntervalSince1970()) + ")" + in + " to " + endAt +
            ", or " + pushFix;
    } else {
      fix = "a stale-date at " + endAt + in + ", or " + pushFix;
    }
    out.push_back(Diagnostic{
        code("lifecycle.liveAfterEnd"),
        std::nullopt,
        Presentation::lockScreen,
        "the offer ends at " + describeDate(ends) + ", but the views on show were built at " + describeDate(a.builtAt) +
            ", before it: for " + describeDuration(until->timeIntervalSince(ends)) + ", until " + describeDate(*until) +
            " when " + how + ", the lock screen" + (islandToo ? " and the Dynamic Island show" : " shows") +
            " the live headline with 0:00 and an empty bar. Fix: " + fix,
        {{"from", describeDate(ends)},
         {"until", describeDate(*until)},
         {"seconds", until->timeIntervalSince(ends)},
         {"builtAt", describeDate(a.builtAt)}}});
  }
}

// The opposite mistake: the content is marked stale before the offer ends,
// and the views show the ended form over a running offer until an update
// clears the mark or the offer really ends.
void findEndedWhileRunning(const Timeline& timeline, const LifecycleContext& context, Diagnostics& out) {
  for (std::size_t i = 0; i < timeline.events.size(); ++i) {
    const TimelineEvent& built = timeline.events[i];
    if (!built.rebuilt || !built.after) continue;
    std::optional<Date> until;
    for (std::size_t j = i + 1; j < timeline.events.size(); ++j) {
      const TimelineEvent& next = timeline.events[j];
      if (next.rebuilt || (next.after && next.after->status == ActivityStatus::dismissed)) {
        until = next.at;
        break;
      }
    }
    if (auto found = endedWhileRunning(*built.after, until, context)) out.push_back(std::move(*found));
  }
}

} // namespace

std::optional<Diagnostic> endedWhileRunning(const Activity& a, std::optional<Date> rebuiltAt,
                                            const LifecycleContext& context) {
  if (a.status != ActivityStatus::active || !a.builtStaleMark || !a.content.activeRange) return std::nullopt;
  const Date ends = a.content.activeRange->end;
  if (a.builtAt >= ends) return std::nullopt;
  const std::optional<bool> flag = displayFlagAt(a.content, builtWith(a, context));
  if (!flag || !*flag) return std::nullopt;
  const Date until = rebuiltAt ? std::min(ends, *rebuiltAt) : ends;
  // A stale mark under a second before the end is the end, written with a fraction.
  if (!(until.timeIntervalSince(a.builtAt) >= rules::dateTolerance)) return std::nullopt;
  const std::string endKey(a.content.activeRange->endKey);
  return Diagnostic{
      code("lifecycle.endedWhileRunning"),
      std::nullopt,
      Presentation::lockScreen,
      "the content is marked stale at " + describeDate(a.builtAt) + ", while the offer runs until " +
          describeDate(ends) + ": for " + describeDuration(until.timeIntervalSince(a.builtAt)) + ", until " +
          describeDate(until) +
          ", the lock screen and the Dynamic Island show the offer as ended. Fix: an update before the stale date, "
          "or a stale-date at or after \"" +
          endKey + "\" (" + number(ends.timeIntervalSince1970()) + ")",
      {{"from", describeDate(a.builtAt)},
       {"until", describeDate(until)},
       {"seconds", until.timeIntervalSince(a.builtAt)},
       {"ends", describeDate(ends)}}};
}

void TimelineRun::record(const Event& e, Transition t) {
  events_.push_back(TimelineEvent{instantOf(e), e, describe(e), t.applied, t.reason, t.rebuilt, t.activity});
  // A system without Live Activities is said once, whatever starts.
  if (noLiveActivities(context_) && !diagnostics_.empty()) t.diagnostics.clear();
  diagnostics_.insert(diagnostics_.end(), t.diagnostics.begin(), t.diagnostics.end());
  current_ = std::move(t.activity);
}

std::size_t TimelineRun::add(const Event& event) {
  const std::size_t first = events_.size();
  // Time passes first: a push that arrives at the stale date meets stale content.
  if (!events_.empty()) {
    for (Step& step : advance(current_, instantOf(event), context_))
      record(step.event, std::move(step.transition));
  }
  record(event, apply(current_, event, context_));
  return first;
}

std::size_t TimelineRun::advanceTo(Date at) {
  const std::size_t first = events_.size();
  if (events_.empty() || at <= events_.back().at) return first;
  for (Step& step : advance(current_, at, context_))
    record(step.event, std::move(step.transition));
  return first;
}

Diagnostics TimelineRun::takeDiagnostics() {
  Diagnostics out;
  out.swap(diagnostics_);
  return out;
}

void TimelineRun::forgetSettled() {
  if (events_.empty()) return;
  std::size_t last = events_.size() - 1;
  while (last > 0 && !events_[last].rebuilt)
    --last;
  // Before the last rebuild nothing can change what is to come; after it,
  // only rebuilds and removals end a window, and the last event is where
  // time goes on from.
  std::vector<TimelineEvent> keep;
  for (std::size_t i = last; i < events_.size(); ++i) {
    const TimelineEvent& e = events_[i];
    const bool ends = e.rebuilt || (e.after && e.after->status == ActivityStatus::dismissed);
    if (i == last || ends || i + 1 == events_.size()) keep.push_back(std::move(events_[i]));
  }
  events_ = std::move(keep);
}

std::optional<Activity> TimelineRun::activityAt(Date at) const {
  std::optional<Activity> state = current_;
  for (Step& step : advance(current_, at, context_))
    state = std::move(step.transition.activity);
  return state;
}

std::vector<TimelineEvent> TimelineRun::tail(Diagnostics* findings) const {
  std::vector<TimelineEvent> out;
  for (Step& step : advance(current_, Date(std::numeric_limits<double>::infinity()), context_)) {
    Transition& t = step.transition;
    if (findings) findings->insert(findings->end(), t.diagnostics.begin(), t.diagnostics.end());
    out.push_back(TimelineEvent{instantOf(step.event), step.event, describe(step.event), t.applied, t.reason, t.rebuilt,
                                std::move(t.activity)});
  }
  return out;
}

Timeline TimelineRun::finish() const {
  TimelineRun done = *this;
  for (Step& step : advance(done.current_, Date(std::numeric_limits<double>::infinity()), context_))
    done.record(step.event, std::move(step.transition));
  Timeline timeline{std::move(done.events_), std::move(done.diagnostics_), {}, {}};
  timeline.first = timeline.events.front().at;
  timeline.last = timeline.events.back().at;
  findLiveAfterEnd(timeline, context_, timeline.diagnostics);
  findEndedWhileRunning(timeline, context_, timeline.diagnostics);
  return timeline;
}

Diagnostics TimelineRun::aheadFrom(std::size_t from, std::optional<Date>* leaves, bool steps) const {
  Timeline part;
  part.events.assign(events_.begin() + static_cast<std::ptrdiff_t>(std::min(from, events_.size())), events_.end());
  Diagnostics out;
  std::vector<TimelineEvent> rest = tail(steps ? &out : nullptr);
  if (leaves) {
    *leaves = std::nullopt;
    if (current_ && current_->status == ActivityStatus::dismissed) {
      *leaves = current_->dismissAt.value_or(events_.back().at);
    } else {
      for (const TimelineEvent& e : rest) {
        if (e.after && e.after->status == ActivityStatus::dismissed) {
          *leaves = e.at;
          break;
        }
      }
    }
  }
  part.events.insert(part.events.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  findLiveAfterEnd(part, context_, out);
  findEndedWhileRunning(part, context_, out);
  return out;
}

Timeline runTimeline(const Scenario& scenario, const LifecycleContext& context) {
  TimelineRun run(context);
  // The start, each push, and the few events time brings (stale, end, dismissal).
  run.reserve(scenario.pushes.size() + 8);
  run.add(scenario.start);
  for (const event::Push& push : scenario.pushes)
    run.add(push);
  return run.finish();
}

std::optional<Activity> activityAt(const Timeline& timeline, Date at) {
  std::optional<Activity> state;
  for (const TimelineEvent& e : timeline.events) {
    if (e.at > at) break;
    state = e.after;
  }
  return state;
}

std::vector<Date> defaultInstants(const Timeline& timeline) {
  std::set<double> instants;
  auto add = [&](Date d) {
    if (d >= timeline.first && d <= timeline.last) instants.insert(d.timeIntervalSinceReferenceDate());
  };
  for (const TimelineEvent& e : timeline.events) {
    add(e.at);
    if (!e.after) continue;
    if (const auto& range = e.after->content.activeRange) {
      add(range->end.addingTimeInterval(-1));
      add(range->end.addingTimeInterval(1));
    }
    if (e.after->status == ActivityStatus::dismissed && e.applied) add(e.at.addingTimeInterval(-1));
    // An alert is shown as it arrives and gone once its time is up: a frame
    // each, the second even past the last event.
    if (const auto* push = std::get_if<event::Push>(&e.event); push && e.applied && push->payload.alert) {
      instants.insert(e.at.addingTimeInterval(rules::alertShownFor).timeIntervalSinceReferenceDate());
    }
  }
  // A window in which the phone shows the wrong thing gets a frame of its
  // own, in its middle, so the sheet shows what the warning says.
  for (const Diagnostic& d : timeline.diagnostics) {
    if (d.code != code("lifecycle.liveAfterEnd") && d.code != code("lifecycle.endedWhileRunning")) continue;
    const auto from = d.figures.find("from"), until = d.figures.find("until");
    if (from == d.figures.end() || until == d.figures.end()) continue;
    const auto start = Date::parseISO8601(from->get<std::string>()),
               end = Date::parseISO8601(until->get<std::string>());
    if (start && end) add(start->addingTimeInterval(end->timeIntervalSince(*start) / 2));
  }
  std::vector<Date> out;
  for (double s : instants)
    out.emplace_back(s);
  return out;
}

std::vector<std::string> ignoredPushes(const Timeline& timeline, std::optional<Date> after, Date upTo) {
  std::vector<std::string> out;
  for (const TimelineEvent& e : timeline.events) {
    if (e.at > upTo) break;
    if (after && e.at <= *after) continue;
    if (!e.applied && std::holds_alternative<event::Push>(e.event)) out.push_back("ignored: " + e.what);
  }
  return out;
}

Json toJson(const TimelineEvent& e) {
  Json push = nullptr;
  if (const auto* p = std::get_if<event::Push>(&e.event)) {
    push = Json{{"path", p->path.empty() ? Json(nullptr) : Json(keyPath(p->path))},
                {"event", p->payload.event ? Json(name(*p->payload.event)) : Json(nullptr)}};
  }
  return Json{{"at", describeDate(e.at)}, {"event", codeOf(e.event)},
              {"what", e.what},           {"push", push},
              {"applied", e.applied},     {"reason", e.reason},
              {"rebuilt", e.rebuilt},     {"activity", e.after ? Json(name(e.after->status)) : Json(nullptr)}};
}

} // namespace simulator
