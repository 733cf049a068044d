#pragma once

#include "platform/system/date.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/lifecycle.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A scenario played out: every event in order with what it did, and the
// activity after each.
namespace simulator {

struct TimelineEvent {
  platform::system::Date at;
  Event event;
  std::string what;
  bool applied = false;
  std::string reason;
  bool rebuilt = false;
  // The activity after the event; absent while none has started.
  std::optional<Activity> after;
};

struct Timeline {
  std::vector<TimelineEvent> events;
  Diagnostics diagnostics;
  // The first and last instants anything happens.
  platform::system::Date first;
  platform::system::Date last;
};

// Views built stale over a running offer (`built`, the activity as a rebuild
// left it), shown until the offer ends or `rebuiltAt`, the next rebuild: the
// finding, said the same for a timeline and for a single push.
std::optional<Diagnostic> endedWhileRunning(const Activity& built, std::optional<platform::system::Date> rebuiltAt,
                                            const LifecycleContext& context);

// Applies the start, the pushes and the events time brings, in order,
// until nothing more happens by itself, and finds what will go wrong.
Timeline runTimeline(const Scenario& scenario, const LifecycleContext& context);

// The same driver, one event at a time, for a phone whose pushes arrive
// while it runs: each push costs the steps it brings, not a replay of all
// before it. `runTimeline` is this run, fed a whole scenario.
class TimelineRun {
public:
  explicit TimelineRun(LifecycleContext context) : context_(context) {}
  // Room for `events` events at once, for a run whose length is known: a
  // long recording's timeline then takes its memory once, not twice over.
  void reserve(std::size_t events) { events_.reserve(events); }
  // The start or a push: time passes up to its instant, then it applies.
  // Answers the index of the first event it recorded.
  std::size_t add(const Event& event);
  // Time passes up to `at`, inclusive, with nothing sent: the events it
  // brings are recorded. Answers the index of the first (the size, if none).
  std::size_t advanceTo(platform::system::Date at);
  const std::vector<TimelineEvent>& events() const { return events_; }
  // The findings of the steps recorded so far, in order.
  const Diagnostics& diagnostics() const { return diagnostics_; }
  // The activity after the last event recorded.
  const std::optional<Activity>& current() const { return current_; }
  // The activity at `at`, time's own events up to it applied.
  std::optional<Activity> activityAt(platform::system::Date at) const;
  // The timeline as it goes on with nothing more sent, with what will go wrong.
  Timeline finish() const;
  // What is still to come with nothing more sent: the findings of the
  // events time brings after the last one, and the windows in which the
  // views show the wrong form, looked for only over the events from `from`
  // on (earlier windows closed when a later rebuild came, and do not change).
  // `leaves`, when given, is set to when the activity leaves the phone with
  // nothing more sent (none while it never will, or never started).
  // `steps`: the findings of time's own events too, not only the windows.
  Diagnostics aheadFrom(std::size_t from, std::optional<platform::system::Date>* leaves = nullptr,
                        bool steps = true) const;
  // For a run that goes on for as long as a session does: the findings
  // recorded so far are handed over and forgotten, and of the events only
  // those that can still change what is to come are kept: the last rebuild,
  // a removal after it, and the last event. Indices from `add` are then
  // counted from what is kept.
  Diagnostics takeDiagnostics();
  void forgetSettled();

private:
  void record(const Event& event, Transition transition);
  // Time's own events after the last, their findings added to `findings`.
  std::vector<TimelineEvent> tail(Diagnostics* findings = nullptr) const;
  LifecycleContext context_;
  std::optional<Activity> current_;
  std::vector<TimelineEvent> events_;
  Diagnostics diagnostics_;
};

// The activity as it stands at `at`: after every event at or before it.
std::optional<Activity> activityAt(const Timeline& timeline, platform::system::Date at);

// The instants a timeline shows by default: each event, when an alert it
// brought is gone, just before and just after the offer's end, just before the dismissal, and the middle of each
// window in which the views show the wrong form.
std::vector<platform::system::Date> defaultInstants(const Timeline& timeline);

// The pushes ignored after `after` (from the start when absent) up to and
// including `upTo`, each as "ignored: /pushes/1 (update)": a frame marks
// what did not happen since the frame before it.
std::vector<std::string> ignoredPushes(const Timeline& timeline, std::optional<platform::system::Date> after,
                                       platform::system::Date upTo);

// {"at", "event": its code, "what": its description, "push": {"path", "event"}
// or null, "applied", "reason", "rebuilt", "activity"}.
nlohmann::ordered_json toJson(const TimelineEvent& event);

} // namespace simulator
