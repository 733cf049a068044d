#pragma once

#include "platform/system/date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace simulator {

// An instant as a person writes one for the tool: ISO 8601 with a zone
// ("2026-12-16T15:05:00Z", "…+01:00"), or a plain decimal number of seconds
// since 2001-01-01T00:00:00Z, the platform's own count. Parsed strictly and
// the same way everywhere: no surrounding space, no hex, no empty text.
struct InstantReading {
  std::optional<platform::system::Date> date;
  // Why the text is not an instant, naming the likely mistake.
  std::string error;
};

// `today` is only used to recognise a UNIX time given by mistake: a number
// that, read as UNIX seconds, lies within five years of it is refused with
// its ISO form, since as seconds since 2001 it would mean a date 31 years on.
InstantReading parseInstant(std::string_view text, platform::system::Date today);

// A plain decimal number, strictly: an optional sign, digits with an
// optional fraction, an optional exponent. Subnormal values are numbers too.
std::optional<double> parseDecimal(std::string_view text);

// A span such as "15m", "1h30m", "90s" or "2d": numbers each with a unit
// (s, m, h, d), in seconds. Absent for anything else, zero and negative spans
// included.
std::optional<double> parseDuration(std::string_view text);

} // namespace simulator
