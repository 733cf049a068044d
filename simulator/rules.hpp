#pragma once

#include "platform/host/activity.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/version.hpp"

#include <cstddef>
#include <utility>

// The platform's rules and limits the simulator follows, each once, with
// where it comes from. docs/lifecycle.md, docs/push-payloads.md and
// docs/island-model.md explain how each is used; where the platform
// publishes no figure, the value is the simulator's model and says so.
namespace simulator::rules {

using platform::system::OperatingSystemVersion;

// ActivityKit: `ActivityViewContext.isStale` and `staleDate` exist from
// iOS 16.2; before it a context has no stale mark at all. The host's API
// states it, for the extension's own check.
inline constexpr OperatingSystemVersion staleMarkSince = platform::host::isStaleAvailableSince;

// ActivityKit push notifications: an activity can be started by a push
// (`"event": "start"`) from iOS 17.2; earlier systems ignore such a push.
inline constexpr OperatingSystemVersion pushToStartSince{17, 2, 0};

// Human Interface Guidelines, Live Activities: an activity "can be active for
// up to eight hours"; after that the system ends it.
inline constexpr double systemEndDelay = 8 * 3600;

// Human Interface Guidelines: an ended activity stays on the lock screen "for
// up to four hours" unless a dismissal date removes it sooner; from the
// Dynamic Island it is removed at once.
inline constexpr double endedLinger = 4 * 3600;

// ActivityKit: an activity's static and dynamic data together may not exceed
// 4 KB, and the push service refuses a Live Activity payload over 4 KB.
inline constexpr std::size_t activityDataLimit = 4096;

// A push timestamp this far ahead of the instant the push arrives is a
// clock or unit mistake, not a schedule: the device keeps the newest
// timestamp it applied, so every later push with a true one would be
// ignored as older. A model: a day is more than any clock skew.
inline constexpr double timestampLead = 86400;

// The tool's own limit on any input it reads (a state, a payload, a
// scenario): far above what the platform takes, and read no further.
inline constexpr std::size_t inputLimit = platform::system::JSONDecoder::defaultMaxInputBytes;

// A date that lies this far from the instant it is read at, but near it when
// read in another epoch (UNIX seconds, seconds since 2001, milliseconds), was
// almost certainly written in that other epoch. A model: no real offer runs
// for five years, and the epochs are 31 years apart.
inline constexpr double epochWindow = 5 * 365.25 * 86400;

// Lengths closer than this, in points, are the same: layout in doubles
// leaves a few billionths, and no display shows a two-hundredth of a point.
inline constexpr double layoutTolerance = 0.005;

// Human Interface Guidelines, Live Activities: the expanded presentation
// should be either a short, capsule-like height or a clearly tall rectangle,
// not in between. A model of that band: with corners of radius r the island
// is a capsule up to 2r tall; it reads clearly as a rectangle once its
// straight sides are at least as long as a corner (3r). Between, a note.
constexpr std::pair<double, double> inBetweenIslandHeights(double cornerRadius) {
  return {2 * cornerRadius, 3 * cornerRadius};
}

// Human Interface Guidelines, Live Activities: "Apple Watch Smart Stack
// (iOS 18, watchOS 11)": from then a paired watch shows the activity.
inline constexpr OperatingSystemVersion smartStackSince{18, 0, 0};

// Human Interface Guidelines: an update with an alert lights the screen and
// shows the expanded presentation (a banner without a Dynamic Island) that
// "briefly" appears. A model: no duration is published; five seconds is how
// long a notification banner stays before it retracts.
inline constexpr double alertShownFor = 5;

// StandBy scales the lock-screen presentation "by 2x to fill the screen".
inline constexpr double standbyScale = 2;

// WCAG 2.x, success criterion 1.4.3: text needs 4.5:1 against what is
// behind it, large text (18 pt, or 14 pt bold) 3:1; 1.4.11 asks 3:1 of the
// graphics that carry meaning.
inline constexpr double textContrast = 4.5;
inline constexpr double largeTextContrast = 3;
inline constexpr double graphicContrast = 3;
inline constexpr double largeTextSize = 18;
inline constexpr double largeBoldTextSize = 14;
// Human Interface Guidelines, Typography: 11 pt is the smallest size the
// platform's text styles use; below it text is hard to read at a glance.
inline constexpr double smallestTextSize = 11;

// Where an activity is shown in each state it can be in.
enum class ActivityStatus { active, ended, dismissed };
// The Dynamic Island shows only an active activity: an ended one is removed
// from it at once.
constexpr bool showsInIsland(ActivityStatus status) { return status == ActivityStatus::active; }
// The lock screen shows an activity until it is dismissed.
constexpr bool showsOnLockScreen(ActivityStatus status) { return status != ActivityStatus::dismissed; }

} // namespace simulator::rules

namespace simulator {
using rules::ActivityStatus;
} // namespace simulator
