#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform::system {

// A double as an int64 without undefined behaviour: values past either end
// saturate and NaN reads as zero. Every conversion of a number that came from
// outside goes through here.
constexpr std::int64_t saturatingInt64(double value) {
  // 2^63, the first double an int64 cannot hold; -2^63 itself fits.
  constexpr double limit = 9223372036854775808.0;
  if (value != value) return 0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

} // namespace platform::system
