#include "platform/toolkit/layout.hpp"

#include "platform/system/date.hpp"
#include "platform/system/format.hpp"
#include "platform/system/numeric.hpp"
#include "platform/toolkit/view.hpp"

#include <cmath>
#include <optional>
#include <string>

// The live views advance with the instant they are shown at, never by
// rebuilding: both read only the interval and the instant.
namespace platform::toolkit {

namespace {

// A pause freezes the timer at the pause time once that time has come.
double effectiveInstant(const TimerInterval& interval, system::Date instant) {
  const double t = instant.timeIntervalSinceReferenceDate();
  if (interval.pauseTime) {
    const double paused = interval.pauseTime->timeIntervalSinceReferenceDate();
    if (paused < t) return paused;
  }
  return t;
}

// The range's length; an inverted or undefined range counts as empty.
double spanOf(const TimerInterval& interval) {
  const double span = interval.range.upper.timeIntervalSince(interval.range.lower);
  return span > 0 ? span : 0;
}

// Seconds remaining (counting down) or elapsed (counting up), kept inside the
// range, so before the start a countdown shows the whole span and after the
// end it shows nothing left. NaN reads as zero.
double shownSeconds(const TimerInterval& interval, double t) {
  const double span = spanOf(interval);
  const double value = interval.countsDown ? interval.range.upper.timeIntervalSinceReferenceDate() - t
                                           : t - interval.range.lower.timeIntervalSinceReferenceDate();
  if (!(value > 0)) return 0;
  return value < span ? value : span;
}

} // namespace

std::string timerString(const TimerInterval& interval, system::Date instant, bool toTheMinute) {
  const double seconds = shownSeconds(interval, effectiveInstant(interval, instant));
  // A countdown rounds up so that it reads 0:00 only once the end is reached;
  // a count-up rounds down so that it reads 0:00 for the whole first second.
  // To the minute, the same way, by whole minutes.
  const double unit = toTheMinute ? 60 : 1;
  const double whole = (interval.countsDown ? std::ceil(seconds / unit) : std::floor(seconds / unit)) * unit;
  return system::clockString(system::saturatingInt64(whole), interval.showsHours);
}

double progressFraction(const TimerInterval& interval, system::Date instant) {
  const double span = spanOf(interval);
  if (!(span > 0)) return 0; // a zero-length range has nothing to show
  const TimerInterval down{interval.range, interval.pauseTime, true, interval.showsHours};
  const double remaining = shownSeconds(down, effectiveInstant(interval, instant)) / span;
  const double fraction = interval.countsDown ? remaining : 1 - remaining;
  if (!(fraction > 0)) return 0; // also NaN, from an unbounded range
  return fraction < 1 ? fraction : 1;
}

} // namespace platform::toolkit
