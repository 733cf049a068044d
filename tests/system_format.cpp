#include "platform/system/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>

namespace {

using platform::system::formatIntegers;

TEST(FormatIntegers, FormatsTheSupportedConversions) {
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* format;
    std::initializer_list<std::int64_t> arguments;
    const char* expected;
  } cases[] = {
      {"%d:%02d:%02d", {25, 0, 0}, "25:00:00"},
      {"%d:%02d", {4, 7}, "4:07"},
      {"%d", {min}, "-9223372036854775808"},
      {"%d", {max}, "9223372036854775807"},
      {"%021d", {min}, "-09223372036854775808"},
      {"%05d", {-42}, "-0042"}, // zeros go after the sign
      {"%5d", {-42}, "  -42"},
      {"%2d", {12345}, "12345"}, // a width never truncates
      {"%0d", {7}, "7"},
      {"100%%", {}, "100%"},
      {"%d%%", {50}, "50%"},
      {"%d and %d", {7}, "7 and 0"}, // a missing argument is 0
      {"no conversions", {1, 2}, "no conversions"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatIntegers(c.format, c.arguments), c.expected) << c.format;
  }
}

TEST(FormatIntegers, CopiesOtherConversionsThroughWithoutTakingAnArgument) {
  const struct {
    const char* format;
    std::initializer_list<std::int64_t> arguments;
    const char* expected;
  } cases[] = {
      {"%s %d", {3}, "%s 3"}, {"%5x|%d", {1}, "%5x|1"}, {"%-3d", {1}, "%-3d"}, {"50%", {1}, "50%"}, {"%05", {}, "%05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatIntegers(c.format, c.arguments), c.expected) << c.format;
  }
}

} // namespace
