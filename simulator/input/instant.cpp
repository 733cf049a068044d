#include "simulator/input/instant.hpp"

#include "simulator/rules.hpp"

#include "simulator/findings/describe.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace simulator {

using platform::system::Date;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

std::optional<double> parseDecimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i]))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i]))
      ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while ".", "-"
  // and an empty text stop here.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < text.size() && isDigit(text[i]))
      ++i, ++exponentDigits;
    // "1e" and "1e+" are refused here; strtod alone would read the 1 and leave the rest.
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // The grammar above is a subset of strtod's in the "C" locale, which the
  // tool never changes; ERANGE on underflow still leaves a correct subnormal
  // or zero, so only an overflow to infinity is refused.
  const std::string copy(text);
  errno = 0;
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

InstantReading parseInstant(std::string_view text, Date today) {
  if (text.empty()) return {std::nullopt, "an empty text is not an instant"};
  if (auto iso = Date::parseISO8601(text)) return {iso, {}};
  if (const auto seconds = parseDecimal(text)) {
    // A number that is a recent instant only in another unit or epoch is a
    // slip, not a date centuries away: say which form was meant.
    struct Reading {
      const char* what;
      Date date;
    };
    const Reading readings[] = {
        {"UNIX seconds", Date::fromUnix(*seconds)},
        {"UNIX milliseconds", Date::fromUnix(*seconds / 1000)},
        {"milliseconds since 2001-01-01", Date(*seconds / 1000)},
    };
    if (!(std::fabs(Date(*seconds).timeIntervalSince(today)) < rules::epochWindow)) {
      for (const Reading& r : readings) {
        if (std::fabs(r.date.timeIntervalSince(today)) < rules::epochWindow) {
          return {std::nullopt, "\"" + std::string(text) + "\" reads as " + r.what + " (" + describeDate(r.date) +
                                    "), but a number here counts seconds since 2001-01-01T00:00:00Z; give " +
                                    describeDate(r.date) + " or " + number(r.date.timeIntervalSinceReferenceDate())};
        }
      }
    }
    return {Date(*seconds), {}};
  }
  // The commonest slip: a local time, which names no instant.
  if (Date::parseISO8601(std::string(text) + "Z")) {
    return {std::nullopt, "\"" + std::string(text) +
                              "\" has no time zone: add Z for UTC or an offset such as +01:00 (\"" + std::string(text) +
                              "Z\")"};
  }
  return {std::nullopt, "\"" + std::string(text) +
                            "\" is neither ISO 8601 (2026-12-16T15:05:00Z) nor a number of seconds since 2001-01-01"};
}

std::optional<double> parseDuration(std::string_view text) {
  double total = 0;
  std::size_t i = 0;
  if (text.empty()) return std::nullopt;
  while (i < text.size()) {
    const std::size_t start = i;
    // A sign is not scanned, so "-5m" gives parseDecimal an empty amount and is refused.
    while (i < text.size() && (isDigit(text[i]) || text[i] == '.'))
      ++i;
    const auto amount = parseDecimal(text.substr(start, i - start));
    // A number at the very end has no unit, so "90" and "1h30" are refused.
    if (!amount || i == text.size()) return std::nullopt;
    double unit = 0;
    // "ms" is milliseconds, as "0.001s" is; a lone "m" is minutes.
    if (text.substr(i, 2) == "ms") {
      total += *amount * 0.001;
      i += 2;
      continue;
    }
    switch (text[i]) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
    }
    ++i;
    // "min" reads as minutes too.
    if (unit == 60 && text.substr(i, 2) == "in") i += 2;
    // "1h30m" adds 3600, then 30 * 60, giving 5400; units may repeat and come in any order.
    total += *amount * unit;
  }
  if (!(total > 0) || !std::isfinite(total)) return std::nullopt;
  return total;
}

} // namespace simulator
