#include "simulator/life/timeline.hpp"

#include "simulator/findings/describe.hpp"

#include <algorithm>
#include <functional>
#include <set>

namespace simulator {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using sys::Date;
using Json = nlohmann::ordered_json;

namespace {

constexpr sys::OperatingSystemVersion staleMarkSince{16, 2, 0};

std::optional<bool> staleMarkFor(bool stale, const LifecycleContext& context) {
  return context.systemVersion >= staleMarkSince ? std::optional(stale) : std::nullopt;
}

BuildContext buildContextOf(const Activity& a, const LifecycleContext& context) {
  return BuildContext{a.builtAt, context.systemVersion, staleMarkFor(a.builtStale, context)};
}

// The classic mistake: the offer's end passes while the views on show were
// built before it, so the phone keeps the live headline over 0:00 and an
// empty bar until something makes the host rebuild them.
void findLiveAfterEnd(const Timeline& timeline, const LifecycleContext& context, Diagnostics& out) {
  for (std::size_t i = 0; i < timeline.events.size(); ++i) {
    const TimelineEvent& built = timeline.events[i];
    if (!built.rebuilt || !built.after || built.after->status == ActivityStatus::dismissed) continue;
    const Activity& a = *built.after;
    const auto endsAt = contentEndsAt(a.content);
    if (!endsAt) continue;
    const auto flag = displayFlagAt(a.content, buildContextOf(a, context));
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
    if (!until || *until <= *endsAt) continue;
    const bool islandToo = a.status == ActivityStatus::active;
    out.push_back(Diagnostic{
        Severity::warning, "lifecycle.liveAfterEnd", std::nullopt, Presentation::lockScreen,
        "the offer ends at " + describeDate(*endsAt) + ", but the views on show were built at " + describeDate(a.builtAt) +
            ", before it: for " + describeDuration(until->timeIntervalSince(*endsAt)) + ", until " + describeDate(*until) +
            " when " + how + ", the lock screen" + (islandToo ? " and the Dynamic Island show" : " shows") +
            " the live headline with 0:00 and an empty bar. Fix: a stale-date at endsAt (" +
            number(endsAt->timeIntervalSince1970()) + "), or an update or end push at or after it",
        {{"from", describeDate(*endsAt)},
         {"until", describeDate(*until)},
         {"seconds", until->timeIntervalSince(*endsAt)},
         {"builtAt", describeDate(a.builtAt)}}});
  }
}

void collect(const ui::LaidOutNode& node, PresentationContent& out) {
  if (const auto* text = std::get_if<ui::drawable::Text>(&node.drawable)) out.texts.push_back(text->string);
  if (const auto* bar = std::get_if<ui::drawable::ProgressBar>(&node.drawable)) {
    if (!out.progress) out.progress = bar->fraction;
  }
  for (const ui::LaidOutNode& child : node.children) collect(child, out);
}

} // namespace

Timeline runTimeline(const Scenario& scenario, const LifecycleContext& context) {
  Timeline timeline;
  std::optional<Activity> current;
  auto record = [&](const Event& e) {
    Transition t = apply(current, e, context);
    timeline.events.push_back(TimelineEvent{instantOf(e), describe(e), t.applied, t.reason, t.rebuilt, t.activity});
    timeline.diagnostics.insert(timeline.diagnostics.end(), t.diagnostics.begin(), t.diagnostics.end());
    current = std::move(t.activity);
  };
  record(scenario.start);
  std::size_t next = 0;
  // Each timed event moves the activity on (stale, ended, dismissed), so
  // there are at most a few per push; the bound only guards the loop.
  for (std::size_t step = 0; step < 4 * (scenario.pushes.size() + 4); ++step) {
    std::optional<Event> timed = current ? nextTimedEvent(*current, context) : std::nullopt;
    const event::Push* push = next < scenario.pushes.size() ? &scenario.pushes[next] : nullptr;
    if (!timed && !push) break;
    // Time passes first: a push that arrives at the stale date meets stale content.
    if (timed && (!push || instantOf(*timed) <= push->receivedAt)) {
      record(*timed);
    } else {
      record(*push);
      ++next;
    }
  }
  timeline.first = timeline.events.front().at;
  timeline.last = timeline.events.back().at;
  findLiveAfterEnd(timeline, context, timeline.diagnostics);
  return timeline;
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
    if (const auto ends = contentEndsAt(e.after->content)) {
      add(ends->addingTimeInterval(-1));
      add(ends->addingTimeInterval(1));
    }
    if (e.after->status == ActivityStatus::dismissed && e.applied) add(e.at.addingTimeInterval(-1));
  }
  std::vector<Date> out;
  for (double s : instants) out.emplace_back(s);
  return out;
}

FrameMaker::FrameMaker(const Timeline& timeline, const LifecycleContext& context, StageSettings settings)
    : timeline_(timeline), context_(context), settings_(std::move(settings)) {}

Frame FrameMaker::frameAt(Date at) {
  Frame frame;
  frame.at = at;
  const std::optional<Activity> a = activityAt(timeline_, at);
  if (!a) return frame;
  frame.activity = a->status;
  frame.staleMark = staleMarkFor(a->stale, context_);
  if (a->status == ActivityStatus::dismissed) return frame;

  frame.builtAt = a->builtAt;
  const BuildContext build = buildContextOf(*a, context_);
  frame.displayFlag = displayFlagAt(a->content, build);
  auto& views = built_[a->builtAt.timeIntervalSinceReferenceDate()];
  if (!views) views = std::make_shared<const BuiltPresentations>(buildPresentations(a->content, build));

  StageSettings settings = settings_;
  settings.instant = at;
  // Once ended, the activity leaves the Dynamic Island at once.
  stageFrame(frame, *views, settings, a->status == ActivityStatus::active);
  return frame;
}

void stageFrame(Frame& frame, const BuiltPresentations& views, const StageSettings& settings, bool islandShown) {
  std::vector<PresentationKind> kinds{PresentationKind::lockScreen};
  if (islandShown) {
    kinds.insert(kinds.end(), {PresentationKind::expanded, PresentationKind::compact, PresentationKind::minimal});
  }
  for (PresentationKind kind : kinds) {
    Stage stage = makeStage(kind, views, settings);
    switch (kind) {
    case PresentationKind::lockScreen: frame.presentations[Presentation::lockScreen] = contentOf(stage, Presentation::lockScreen); break;
    case PresentationKind::expanded: frame.presentations[Presentation::expanded] = contentOf(stage, Presentation::expanded); break;
    case PresentationKind::compact:
      frame.presentations[Presentation::compactLeading] = contentOf(stage, Presentation::compactLeading);
      frame.presentations[Presentation::compactTrailing] = contentOf(stage, Presentation::compactTrailing);
      break;
    case PresentationKind::minimal: frame.presentations[Presentation::minimal] = contentOf(stage, Presentation::minimal); break;
    }
    frame.stages.emplace_back(kind, std::make_shared<const Stage>(std::move(stage)));
  }
}

PresentationContent contentOf(const Stage& stage, Presentation presentation) {
  PresentationContent out;
  for (const StageItem& item : stage.items) {
    const auto* content = std::get_if<stage::Content>(&item);
    if (content && content->presentation == presentation) collect(content->root, out);
  }
  return out;
}

Json toJson(const TimelineEvent& e) {
  return Json{{"at", describeDate(e.at)},
              {"event", e.what},
              {"applied", e.applied},
              {"reason", e.reason},
              {"rebuilt", e.rebuilt},
              {"activity", e.after ? Json(name(e.after->status)) : Json(nullptr)}};
}

Json toJson(const Frame& f) {
  Json presentations = Json::object();
  for (const auto& [p, content] : f.presentations) {
    presentations[std::string(name(p))] =
        content ? Json{{"texts", content->texts}, {"progress", content->progress ? Json(*content->progress) : Json(nullptr)}}
                : Json(nullptr);
  }
  return Json{{"at", describeDate(f.at)},
              {"builtAt", f.builtAt ? Json(describeDate(*f.builtAt)) : Json(nullptr)},
              {"activity", f.activity ? Json(name(*f.activity)) : Json(nullptr)},
              {"staleMark", f.staleMark ? Json(*f.staleMark) : Json(nullptr)},
              {"displayFlag", f.displayFlag ? Json(*f.displayFlag) : Json(nullptr)},
              {"presentations", presentations}};
}

} // namespace simulator
