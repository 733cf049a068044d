#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/life/build_context.hpp"
#include "simulator/rules.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// An activity's life as the device leads it, as a pure function of events
// already decoded: `(activity, event) -> (activity, findings)`. No clock is
// read and no content is decoded here; every instant comes with its event and
// every content state arrives decoded (docs/lifecycle.md gives the rules and
// where they come from).
namespace simulator {

std::string_view name(ActivityStatus status);

struct Activity {
  ActivityStatus status = ActivityStatus::active;
  platform::system::Date startedAt;
  // The content last applied, as sent and as decoded.
  Json contentState;
  platform::host::DecodedActivity content;
  std::optional<platform::system::Date> staleDate;
  // The host's stale mark now: whether the content counts as out of date
  // (16.2 and later only).
  bool staleMark = false;
  // The timestamp of the last push applied.
  std::optional<platform::system::Date> lastTimestamp;
  std::optional<platform::system::Date> endedAt;
  // When an ended activity leaves the lock screen.
  std::optional<platform::system::Date> dismissAt;
  // The host's last request for views, and the stale mark it handed over.
  platform::system::Date builtAt;
  bool builtStaleMark = false;
};

// A content state as an event carries it: as sent, and as the widget decoded
// it at the boundary (absent when it could not be decoded; the findings of
// decoding it are the reader's).
struct Content {
  Json sent;
  std::optional<platform::host::DecodedActivity> decoded;
};

namespace event {
// The app starts the activity itself, with its first content.
struct LocalStart {
  platform::system::Date at;
  Content content;
  std::optional<platform::system::Date> staleDate;
  // Where the start is written, so findings about it name their key path.
  std::vector<std::string> path;
};
// A push arrives.
struct Push {
  platform::system::Date receivedAt;
  PushPayload payload;
  // Its content-state, when it carries one.
  std::optional<Content> content;
  // Where the push is written ("/pushes/2"), which names it in messages, and
  // its place among the pushes as written (none for a scenario's start).
  std::vector<std::string> path;
  std::optional<std::size_t> index;
  // Its size as the push service counts it, which refuses what is too large.
  std::size_t bytes = 0;
  // What makes the device drop it though it arrives: an error in reading it
  // (a key it must have, a value it cannot use), said by its reading.
  std::optional<std::string> unreadable = {};
};
struct StaleDatePassed {
  platform::system::Date at;
};
struct SystemEnd {
  platform::system::Date at;
};
struct Dismissal {
  platform::system::Date at;
};
} // namespace event
using Event = std::variant<event::LocalStart, event::Push, event::StaleDatePassed, event::SystemEnd, event::Dismissal>;

platform::system::Date instantOf(const Event& event);
// "start (by the app)", "/pushes/1 (update)", "stale date passes", …
std::string describe(const Event& event);
// What kind of event it is, as a program reads it: "start" (by the app),
// "push", "stale", "end" (the system's), "dismissal".
std::string_view codeOf(const Event& event);

struct LifecycleContext {
  platform::system::OperatingSystemVersion systemVersion = platform::system::SystemVersion::defaultVersion;
  // The first system that shows Live Activities on the device (a phone's or
  // an iPad's: DeviceProfile::liveActivitiesSince).
  platform::system::OperatingSystemVersion liveActivitiesSince = rules::liveActivitiesSince;
};

// The one finding that the system shows no Live Activities at all, when it
// does not; nothing starts then, and nothing else about the activity matters.
std::optional<Diagnostic> noLiveActivities(const LifecycleContext& context);

struct Transition {
  std::optional<Activity> activity;
  bool applied = false;
  // Why an event was ignored, or what applying it meant.
  std::string reason;
  // The host asked the builders for new views.
  bool rebuilt = false;
  Diagnostics diagnostics;
};

// The context the host built the views on show with.
BuildContext builtWith(const Activity& activity, const LifecycleContext& context);

// One step. `before` is absent until the activity has started.
Transition apply(const std::optional<Activity>& before, const Event& event, const LifecycleContext& context);

// The next event the passing of time brings: the stale date, the system's
// end, the dismissal. Absent once nothing more will happen by itself.
std::optional<Event> nextTimedEvent(const Activity& activity, const LifecycleContext& context);

// Time passing up to `until`, inclusive: each event it brings, applied in
// turn. The activity after them is the last step's, or `activity` itself when
// there is none.
struct Step {
  Event event;
  Transition transition;
};
std::vector<Step> advance(const std::optional<Activity>& activity, platform::system::Date until,
                          const LifecycleContext& context);

// The host's stale mark for content with `staleDate` at `now`, and why it is
// what it is: absent before 16.2, where contexts have none.
struct StaleMark {
  std::optional<bool> value;
  std::string reason;
  // A mark that a system without stale marks ignores, said as a warning.
  std::optional<Diagnostic> finding;
};
StaleMark staleMarkAt(std::optional<platform::system::Date> staleDate, platform::system::Date now, bool hostMarksStale,
                      platform::system::OperatingSystemVersion systemVersion, bool fromPayload);

} // namespace simulator
