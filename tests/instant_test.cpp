// Instants on the command line and numbers from outside: parsed strictly,
// described sensibly however large, never converted with undefined behaviour.
#include "cli_test_support.hpp"
#include "platform/system/date.hpp"
#include "platform/system/numeric.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/instant.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace {

using platform::system::Date;
using ::testing::HasSubstr;

const Date today = *Date::parseISO8601("2026-12-16T12:00:00Z");

TEST(Instant, AcceptsZonedISOAndSecondsSince2001Only) {
  struct Case {
    const char* text;
    std::optional<double> seconds; // since 2001, or refused
    const char* error;             // part of the reason when refused
  };
  const double denormal = std::numeric_limits<double>::denorm_min();
  const Case cases[] = {
      {"2026-12-16T15:05:00Z", 819126300, ""},
      {"2026-12-16T16:05:00+01:00", 819126300, ""},
      {"819126300", 819126300, ""},
      {"819126300.5", 819126300.5, ""},
      {"-5", -5, ""},
      {"4.9e-324", denormal, ""},
      {"1e300", 1e300, ""},
      {"2026-12-16T15:05:00", std::nullopt, "has no time zone"},
      {"1797433200", std::nullopt, "reads as UNIX seconds (2026-12-16T15:00:00Z)"},
      {"1797433200000", std::nullopt, "reads as UNIX milliseconds (2026-12-16T15:00:00Z)"},
      {"819126000000", std::nullopt, "reads as milliseconds since 2001-01-01 (2026-12-16T15:00:00Z)"},
      {"", std::nullopt, "empty"},
      {"0x10", std::nullopt, "neither ISO 8601"},
      {" 5", std::nullopt, "neither ISO 8601"},
      {"5 ", std::nullopt, "neither ISO 8601"},
      {"1e400", std::nullopt, "neither ISO 8601"},
      {"nan", std::nullopt, "neither ISO 8601"},
      {"inf", std::nullopt, "neither ISO 8601"},
      {"1.", 1, ""},
      {".5", 0.5, ""},
      {"5e", std::nullopt, "neither ISO 8601"},
      {"yesterday", std::nullopt, "neither ISO 8601"},
  };
  for (const Case& c : cases) {
    const simulator::InstantReading r = simulator::parseInstant(c.text, today);
    if (c.seconds) {
      ASSERT_TRUE(r.date) << '"' << c.text << "\": " << r.error;
      EXPECT_EQ(r.date->timeIntervalSinceReferenceDate(), *c.seconds) << c.text;
    } else {
      EXPECT_FALSE(r.date) << '"' << c.text << '"';
      EXPECT_THAT(r.error, HasSubstr(c.error)) << '"' << c.text << '"';
    }
  }
}

TEST(NumbersFromOutside, ConvertAndDescribeWithoutUndefinedBehaviour) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  EXPECT_EQ(platform::system::saturatingInt64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(platform::system::saturatingInt64(-inf), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(platform::system::saturatingInt64(nan), 0);
  EXPECT_EQ(platform::system::saturatingInt64(-42.9), -42);

  struct Case {
    double seconds;
    const char* duration;
  };
  for (const Case c : {Case{45, "45 s"}, Case{7140, "1 h 59 min"}, Case{-7140, "1 h 59 min"}, Case{183600, "2 d 3 h"},
                       Case{86400.0 * 5000, "13 years"}, Case{1e300, "more than 100,000 years"},
                       Case{-inf, "more than 100,000 years"}, Case{nan, "more than 100,000 years"}}) {
    EXPECT_EQ(simulator::describeDuration(c.seconds), c.duration) << c.seconds;
  }
  // Beyond the calendar a date is said in the epoch it was written in, and
  // never in another: a UNIX timestamp is no count of seconds after 2001.
  using simulator::Epoch;
  EXPECT_EQ(simulator::describeDate(Date(1e300)), "a date too far in the future to name");
  EXPECT_EQ(simulator::describeDate(Date(1e300), Epoch::referenceSeconds), "1e+300 s after 2001-01-01T00:00:00Z");
  EXPECT_EQ(simulator::describeDate(Date::fromUnix(1e300), Epoch::unixSeconds), "1e+300 s after 1970-01-01T00:00:00Z");
  EXPECT_EQ(simulator::describeDate(Date(-1.7976931348623157e308), Epoch::referenceSeconds),
            "1.79769e+308 s before 2001-01-01T00:00:00Z");
  EXPECT_EQ(simulator::describeDate(Date(819126000)), "2026-12-16T15:00:00Z");
}

// The same text in every build: nothing here may depend on undefined behaviour.
class ExtremeDates : public testing_support::ScratchDirTest {};

TEST_F(ExtremeDates, AreReportedAndDrawnAsWhatTheyAre) {
  struct Case {
    const char* state;
    const char* line;
  };
  const Case cases[] = {
      {R"({"startedAt":819126000,"endsAt":1e300,"perWeekText":"w"})",
       "endsAt          1e+300 s after 2001-01-01T00:00:00Z  (ends in more than 100,000 years)"},
      {R"({"startedAt":-1.7976931348623157e308,"endsAt":819133200,"perWeekText":"w"})",
       "startedAt       1.79769e+308 s before 2001-01-01T00:00:00Z  (started more than 100,000 years ago)"},
      {R"({"startedAt":819126000,"endsAt":1e16,"perWeekText":"w"})",
       "endsAt          1e+16 s after 2001-01-01T00:00:00Z  (ends in more than 100,000 years)"},
      {R"({"startedAt":819126000,"endsAt":4.9e-324,"perWeekText":"w"})",
       "endsAt          2001-01-01T00:00:00Z  (ended 25 years ago)"},
  };
  for (const Case& c : cases) {
    const testing_support::CliRun r = testing_support::runCli({"check", "-", "--now", "2026-12-16T15:01:00Z"}, c.state);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.line)) << r.out;
    const testing_support::CliRun tree =
        testing_support::runCli({"tree", "-", "--now", "2026-12-16T15:01:00Z"}, c.state);
    EXPECT_EQ(tree.status, 0) << tree.err;
    const testing_support::CliRun drawn = testing_support::runCli(
        {"render", "-", "--now", "2026-12-16T15:01:00Z", "--format", "svg", "--out", dir.string()}, c.state);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
  }
}

} // namespace
