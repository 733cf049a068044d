#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

// An absolute instant: seconds since 2001-01-01T00:00:00Z, the platform's
// reference date, so the numbers in a real push payload mean the same here.
class Date {
public:
  constexpr Date() = default;
  constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

  // The host's clock: real time unless the host has fixed it (see Clock).
  static Date now();

  static constexpr double unixEpochOffset = 978307200.0; // 1970 → 2001, in seconds

  static constexpr Date fromUnix(double unixSeconds) { return Date(unixSeconds - unixEpochOffset); }
  constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
  constexpr double timeIntervalSince1970() const { return seconds_ + unixEpochOffset; }
  // The receiver minus the argument, in seconds.
  constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

  // Dates compare by the instant they denote.
  friend constexpr bool operator==(Date, Date) = default;
  friend constexpr auto operator<=>(Date a, Date b) { return a.seconds_ <=> b.seconds_; }

  // ISO 8601: "2026-12-16T15:00:00Z", with fractional seconds when present,
  // and a "+hh:mm" offset accepted on input. Absent when it is not one.
  static std::optional<Date> parseISO8601(std::string_view text);
  // UTC, with milliseconds only when the instant has a fraction of a second.
  std::string iso8601() const;

private:
  double seconds_ = 0;
};

// A closed range of dates whose lower bound is not after its upper bound.
struct ClosedDateRange {
  Date lower;
  Date upper;
  friend constexpr bool operator==(ClosedDateRange, ClosedDateRange) = default;
};

// Pins the instant Date::now() answers on this thread for a scope; other
// threads keep theirs, so renders at different instants can run at once.
// The simulator pins it around each builder call, tests around their checks.
class ScopedClock {
public:
  explicit ScopedClock(Date instant);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

private:
  std::optional<Date> previous_;
};

} // namespace platform::system
