#include "platform/system/date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::system::Date;
using platform::system::ScopedClock;

struct ParseCase {
  const char* text;
  double seconds;      // since 2001-01-01T00:00:00Z
  const char* printed; // UTC, as iso8601() writes it back
};

TEST(DateISO8601, ParsesAndPrintsInUTC) {
  const ParseCase cases[] = {
      {"2001-01-01T00:00:00Z", 0, "2001-01-01T00:00:00Z"},
      {"2026-12-16T15:00:00Z", 819126000, "2026-12-16T15:00:00Z"},
      {"2026-12-16t15:00:00z", 819126000, "2026-12-16T15:00:00Z"},
      {"1970-01-01T00:00:00Z", -978307200, "1970-01-01T00:00:00Z"},
      {"2024-02-29T23:59:59Z", 730943999, "2024-02-29T23:59:59Z"},
      {"2000-02-29T00:00:00Z", -26524800, "2000-02-29T00:00:00Z"},
      // Offsets are east of UTC when positive: 17:00 at +02:00 is 15:00 UTC.
      {"2026-12-16T17:00:00+02:00", 819126000, "2026-12-16T15:00:00Z"},
      {"2026-12-16T09:30:00-05:30", 819126000, "2026-12-16T15:00:00Z"},
      // The offset can move the instant across a day and a year.
      {"2027-01-01T01:00:00+10:00", 819126000 + 15 * 86400, "2026-12-31T15:00:00Z"},
      {"2026-12-16T15:00:00.250Z", 819126000.25, "2026-12-16T15:00:00.250Z"},
      {"2026-12-16T15:00:00.5Z", 819126000.5, "2026-12-16T15:00:00.500Z"},
      {"2026-12-16T15:00:00.000Z", 819126000, "2026-12-16T15:00:00Z"},
      {"2000-12-31T23:59:59.500Z", -0.5, "2000-12-31T23:59:59.500Z"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = Date::parseISO8601(c.text);
    ASSERT_TRUE(date.has_value());
    EXPECT_NEAR(date->timeIntervalSinceReferenceDate(), c.seconds, 1e-6);
    EXPECT_EQ(date->iso8601(), c.printed);
    EXPECT_EQ(Date::parseISO8601(date->iso8601()), Date::parseISO8601(c.printed));
  }
}

TEST(DateISO8601, RejectsMalformedText) {
  const char* const cases[] = {
      "",
      "2026-12-16T15:00:00",  // no zone: a local time is no instant
      "2026-13-01T00:00:00Z", // month 13
      "2026-00-01T00:00:00Z",
      "2026-12-32T00:00:00Z", // day 32
      "2026-04-31T00:00:00Z", // April has 30 days
      "2023-02-29T00:00:00Z", // not a leap year
      "1900-02-29T00:00:00Z", // century, not a leap year
      "2026-12-16T24:00:00Z",
      "2026-12-16T15:60:00Z",
      "2026-12-16T15:00:60Z",
      "2026-12-16 15:00:00Z",
      "2026-12-16T15:00Z",
      "26-12-16T15:00:00Z",
      "2026-12-16T15:00:00.Z", // a point needs digits
      "2026-12-16T15:00:00+0200",
      "2026-12-16T15:00:00+02",
      "2026-12-16T15:00:00+24:00",
      "2026-12-16T15:00:00Zjunk",
      " 2026-12-16T15:00:00Z",
      "2026-1-16T15:00:00Z",
      "+2026-12-16T15:00:00Z",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(Date::parseISO8601(text).has_value()) << '"' << text << '"';
  }
}

TEST(DateISO8601, RoundsPrintedFractionToMilliseconds) {
  const struct {
    double seconds;
    const char* printed;
  } cases[] = {
      {0.1234, "2001-01-01T00:00:00.123Z"},
      {0.0006, "2001-01-01T00:00:00.001Z"},
      // Rounds up into the next whole second rather than printing ".1000".
      {0.9996, "2001-01-01T00:00:01Z"},
      {-0.25, "2000-12-31T23:59:59.750Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date(c.seconds).iso8601(), c.printed) << c.seconds;
  }
}

TEST(Clock, ScopedClockPinsNowAndRestoresThePreviousSetting) {
  const Date outer(1000);
  const Date inner(2000);
  {
    const ScopedClock pinOuter(outer);
    EXPECT_EQ(Date::now(), outer);
    {
      const ScopedClock pinInner(inner);
      EXPECT_EQ(Date::now(), inner);
    }
    EXPECT_EQ(Date::now(), outer);
  }
  // Back on real time: within a minute of the system clock.
  const double unixNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(Date::now().timeIntervalSince1970(), unixNow, 60);
}

TEST(Clock, ScopedClockPinsOnlyItsOwnThread) {
  const ScopedClock pinned(Date(42));
  Date seenElsewhere;
  Date pinnedElsewhere;
  std::thread([&] {
    seenElsewhere = Date::now();
    const ScopedClock other(Date(7));
    pinnedElsewhere = Date::now();
  }).join();
  EXPECT_EQ(Date::now(), Date(42));
  EXPECT_GT(seenElsewhere, Date::parseISO8601("2020-01-01T00:00:00Z").value());
  EXPECT_EQ(pinnedElsewhere, Date(7));
}

} // namespace
