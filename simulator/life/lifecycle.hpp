#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// An activity's life as the device leads it, as a pure function of events:
// `(activity, event) -> (activity, findings)`. No clock is read; every
// instant comes with its event (docs/lifecycle.md gives the rules and where
// they come from).
namespace simulator {

enum class ActivityStatus { active, ended, dismissed };
std::string_view name(ActivityStatus status);

// The system's own limits.
inline constexpr double systemEndDelay = 8 * 3600;       // after the start, the system ends an activity
inline constexpr double defaultDismissalDelay = 4 * 3600; // after the end, an ended activity leaves the lock screen

struct Activity {
  ActivityStatus status = ActivityStatus::active;
  platform::system::Date startedAt;
  // The content last applied, as sent and as decoded.
  Json contentState;
  platform::host::DecodedActivity content;
  std::optional<platform::system::Date> staleDate;
  // Whether the content counts as out of date now (16.2 and later only).
  bool stale = false;
  // The timestamp of the last push applied.
  std::optional<platform::system::Date> lastTimestamp;
  std::optional<platform::system::Date> endedAt;
  // When an ended activity leaves the lock screen.
  std::optional<platform::system::Date> dismissAt;
  // The host's last request for views, and the stale mark it handed over.
  platform::system::Date builtAt;
  bool builtStale = false;
};

namespace event {
// The app starts the activity itself, with its first content.
struct LocalStart {
  platform::system::Date at;
  Json contentState;
  std::optional<platform::system::Date> staleDate;
  // Where the start is written, so findings about its content name their key path.
  std::vector<std::string> path;
};
// A push arrives. `label` names it in messages ("push 2").
struct Push {
  platform::system::Date receivedAt;
  PushPayload payload;
  std::string label;
  // Where the payload is written (the object holding "aps").
  std::vector<std::string> path;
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
// "start", "update", "end", "stale date", "system end", "dismissal".
std::string describe(const Event& event);

struct LifecycleContext {
  const platform::host::AnyWidget* widget = nullptr; // decodes the content
  platform::system::OperatingSystemVersion systemVersion = platform::system::SystemVersion::defaultVersion;
};

struct Transition {
  std::optional<Activity> activity;
  bool applied = false;
  // Why an event was ignored, or what applying it meant.
  std::string reason;
  // The host asked the builders for new views.
  bool rebuilt = false;
  Diagnostics diagnostics;
};

// One step. `before` is absent until the activity has started.
Transition apply(const std::optional<Activity>& before, const Event& event, const LifecycleContext& context);

// The next event the passing of time brings: the stale date, the system's
// end, the dismissal. Absent once nothing more will happen by itself.
std::optional<Event> nextTimedEvent(const Activity& activity, const LifecycleContext& context);

// The offer's end instant in the content, when the content has one.
std::optional<platform::system::Date> contentEndsAt(const platform::host::DecodedActivity& content);

// What a single push leaves on the phone at `now`, taken to arrive at its
// timestamp (or now) at a running activity: an end push ends it, and the
// lock screen keeps it until its dismissal.
struct Presence {
  ActivityStatus status = ActivityStatus::active;
  std::optional<platform::system::Date> endedAt;
  std::optional<platform::system::Date> dismissedAt;
  // "on the lock screen only, until …".
  std::string description;
};
Presence presenceAt(const ActivityInput& input, platform::system::Date now, const LifecycleContext& context);

} // namespace simulator
