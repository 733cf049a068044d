#include "platform/system/date.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace platform::system {

namespace {

constexpr std::int64_t secondsPerDay = 86400;
// 2001-01-01 counted in days from 1970-01-01.
constexpr std::int64_t referenceDayFromUnix = 11323;
static_assert(referenceDayFromUnix * secondsPerDay == static_cast<std::int64_t>(Date::unixEpochOffset));

// Howard Hinnant's days-from-civil: proleptic Gregorian, no time zone or
// locale involved, valid for every year an int64 can hold here.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2001, 1, 1) == referenceDayFromUnix);
static_assert(civilFromDays(referenceDayFromUnix).year == 2001);

constexpr bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned daysInMonth(std::int64_t y, unsigned m) {
  constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : lengths[m - 1];
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
std::optional<int> fixedDigits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char a, char b = '\0') {
  if (pos >= text.size()) return false;
  const char c = text[pos];
  if (c != a && (b == '\0' || c != b)) return false;
  ++pos;
  return true;
}

// This thread's pinned instant, if any.
thread_local std::optional<Date> pinnedInstant;

} // namespace

Date Date::now() {
  if (pinnedInstant) return *pinnedInstant;
  const auto sinceUnix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  return Date::fromUnix(sinceUnix.count());
}

std::optional<Date> Date::parseISO8601(std::string_view text) {
  std::size_t pos = 0;
  const auto year = fixedDigits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  const auto month = fixedDigits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  const auto day = fixedDigits(text, pos, 2);
  // RFC 3339 allows the separator and the zone letter in lower case.
  if (!day || !expect(text, pos, 'T', 't')) return std::nullopt;
  const auto hour = fixedDigits(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  const auto minute = fixedDigits(text, pos, 2);
  if (!minute || !expect(text, pos, ':')) return std::nullopt;
  const auto second = fixedDigits(text, pos, 2);
  if (!second) return std::nullopt;

  if (*month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, static_cast<unsigned>(*month))) return std::nullopt;
  // No leap seconds: the reference-date count has none either.
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  double fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    // Digits past the 18th cannot change a double of this magnitude.
    std::uint64_t numerator = 0;
    double denominator = 1;
    std::size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos])) {
      if (digits < 18) {
        numerator = numerator * 10 + static_cast<std::uint64_t>(text[pos] - '0');
        denominator *= 10;
      }
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    fraction = static_cast<double>(numerator) / denominator;
  }

  std::int64_t offsetSeconds = 0;
  if (pos >= text.size()) return std::nullopt; // a local time names no instant
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const bool east = text[pos] == '+';
    ++pos;
    const auto offsetHours = fixedDigits(text, pos, 2);
    if (!offsetHours || !expect(text, pos, ':')) return std::nullopt;
    const auto offsetMinutes = fixedDigits(text, pos, 2);
    if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
    offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (east ? 1 : -1);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const std::int64_t days = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  const std::int64_t whole =
      (days - referenceDayFromUnix) * secondsPerDay + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
  return Date(static_cast<double>(whole) + fraction);
}

std::string Date::iso8601() const {
  // Beyond about ±30 million years the whole seconds no longer fit the
  // arithmetic below; such a date is a bug upstream, not a time to show.
  if (!std::isfinite(seconds_) || std::fabs(seconds_) > 1e15) return {};
  double whole = std::floor(seconds_);
  // Exact: a double minus its floor loses no bits.
  auto millis = static_cast<int>(std::lround((seconds_ - whole) * 1000));
  if (millis == 1000) {
    whole += 1;
    millis = 0;
  }
  const auto total = static_cast<std::int64_t>(whole);
  std::int64_t days = total / secondsPerDay;
  std::int64_t secondOfDay = total % secondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += secondsPerDay;
    days -= 1;
  }
  const Civil civil = civilFromDays(days + referenceDayFromUnix);
  const auto hour = static_cast<int>(secondOfDay / 3600);
  const auto minute = static_cast<int>(secondOfDay / 60 % 60);
  const auto second = static_cast<int>(secondOfDay % 60);

  char buffer[64];
  // Years outside 0000…9999 take ISO 8601's expanded form with a sign.
  const char* yearFormat = civil.year >= 0 && civil.year <= 9999 ? "%04lld" : "%+05lld";
  int length = std::snprintf(buffer, sizeof buffer, yearFormat, static_cast<long long>(civil.year));
  length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length),
                          "-%02u-%02uT%02d:%02d:%02d", civil.month, civil.day, hour, minute, second);
  if (millis != 0) {
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), ".%03d", millis);
  }
  std::string out(buffer, static_cast<std::size_t>(length));
  out += 'Z';
  return out;
}

ScopedClock::ScopedClock(Date instant) : previous_(std::exchange(pinnedInstant, instant)) {}

ScopedClock::~ScopedClock() { pinnedInstant = previous_; }

} // namespace platform::system
