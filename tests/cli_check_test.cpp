#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

using platform::system::Json;
using ::testing::HasSubstr;

using testing_support::runCli;
using HostRun = testing_support::CliRun;
auto run = [](std::vector<std::string> args, const std::string& stdinText = "") {
  return runCli(std::move(args), stdinText);
};

class CheckCommand : public testing_support::ScratchDirTest {};

constexpr const char* now = "2026-12-16T15:01:00Z"; // a minute into the example offer
const std::string good =
    R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"$4.99/week","percentOffText":"50% OFF"})";

// The bundled views cut "LIMITED TIME" in the expanded leading region, and
// set white on the accent blue and the bar's fill on its track below the
// contrast text and graphics need: known findings a team accepts; checks of
// a good state accept them too.
constexpr const char* knownCut = "text.truncated@expanded";
constexpr const char* knownContrast = "a11y.contrast";

TEST_F(CheckCommand, ReportsEachFieldRelativeToNowAndTheDisplayFlag) {
  const HostRun r =
      run({"check", file("s.json", good), "--now", now, "--strict", "--ignore", knownCut, "--ignore", knownContrast});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("warning:")));
  EXPECT_THAT(r.err, HasSubstr("note: 5 warnings are accepted"));
  EXPECT_THAT(r.out, HasSubstr("startedAt       2026-12-16T15:00:00Z  (started 1 min ago)"));
  EXPECT_THAT(r.out, HasSubstr("endsAt          2026-12-16T17:00:00Z  (ends in 1 h 59 min)"));
  EXPECT_THAT(r.out, HasSubstr("percentOffText  \"50% OFF\""));
  EXPECT_THAT(r.out, HasSubstr("displayFlag     false"));
}

TEST_F(CheckCommand, JsonOutputCarriesStateFlagAndWarnings) {
  struct Case {
    std::vector<std::string> extra;
    std::string input;
    bool flag;
    std::size_t warnings;
  };
  const std::string noPercent = R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w"})";
  const Case cases[] = {
      {{"--now", now}, good, false, 0},
      {{"--now", "2026-12-16T17:00:00Z"}, good, true, 0}, // at endsAt itself the offer has ended
      {{"--now", now, "--stale"}, good, true, 0},
      {{"--now", now, "--stale", "--system-version", "16.1"}, good, false, 1}, // no stale mark before 16.2
      {{"--now", "819126060"}, noPercent, false, 0},                           // seconds since 2001
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"check",      file("s.json", c.input), "--json", "--ignore", knownCut, "--ignore",
                                  knownContrast};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const HostRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json out = Json::parse(r.out);
    EXPECT_EQ(out["displayFlag"], c.flag) << r.out;
    EXPECT_EQ(out["warnings"].size(), c.warnings) << r.out;
    EXPECT_EQ(out["state"]["startedAt"], 819126000.0);
  }
  const Json absent = Json::parse(run({"check", file("n.json", noPercent), "--json", "--now", now}).out);
  EXPECT_TRUE(absent["state"]["percentOffText"].is_null());
}

TEST_F(CheckCommand, WarnsAboutEpochMistakesInvertedDatesAndOversizedData) {
  struct Case {
    std::string input;
    std::string warning;
  };
  const Case cases[] = {
      {R"({"startedAt":1797433200,"endsAt":819133200,"perWeekText":"w"})", "only makes sense as UNIX seconds"},
      {R"({"startedAt":819126000,"endsAt":1797440400000,"perWeekText":"w"})", "only makes sense as UNIX milliseconds"},
      {R"({"startedAt":819133300,"endsAt":819133200,"perWeekText":"w"})",
       "\"startedAt\" (2026-12-16T17:01:40Z) is after \"endsAt\""},
      {R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":")" + std::string(5000, 'x') + "\"}",
       "5,059 bytes as encoded compactly, over the platform's limit of 4,096 bytes"},
  };
  for (const Case& c : cases) {
    const HostRun r = run({"check", file("s.json", c.input), "--now", now});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("warning: ")) << c.input;
    EXPECT_THAT(r.err, HasSubstr(c.warning)) << c.input.substr(0, 80);
  }
}

TEST_F(CheckCommand, RejectsBadInputInThePayloadsOwnTermsWithStatus65) {
  struct Case {
    std::string name;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"not JSON", "{startedAt:", "the input is not valid JSON: at line 1, column 2"},
      {"empty file", "", "the input is empty"},
      {"top level array", "[1]", "the content state must be a dictionary, but it is an array"},
      {"missing endsAt", R"({"startedAt":1,"perWeekText":"w"})", "\"endsAt\" is missing"},
      {"null startedAt", R"({"startedAt":null,"endsAt":1,"perWeekText":"w"})",
       "\"startedAt\" is null, which reads as missing"},
      {"string date", R"({"startedAt":"2026-12-16","endsAt":1,"perWeekText":"w"})",
       "\"startedAt\" must be a number of seconds since 2001-01-01T00:00:00Z, but it is a string"},
      {"number text", R"({"startedAt":1,"endsAt":1,"perWeekText":5})",
       "\"perWeekText\" must be a string, but it is a number"},
      {"number percent", R"({"startedAt":1,"endsAt":1,"perWeekText":"w","percentOffText":50})",
       "\"percentOffText\" must be a string, but it is a number"},
      {"overflowing number", R"({"startedAt":1e400,"endsAt":1,"perWeekText":"w"})",
       "the input holds a number that does not fit a double"},
      {"invalid UTF-8", "{\"startedAt\":1,\"endsAt\":1,\"perWeekText\":\"\xC3\x28\"}",
       "the input is not valid JSON: at line 1, column 43"},
      {"several megabytes", "{\"startedAt\":1,\"endsAt\":1,\"perWeekText\":\"" + std::string(5 << 20, 'a') + "\"}",
       "the input is over the limit of"},
      {"deep nesting", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "the input nests deeper than"},
      {"push state faulty",
       R"({"aps":{"event":"update","timestamp":1797433200,"content-state":{"startedAt":1,"perWeekText":"w"}}})",
       "\"endsAt\" is missing"},
  };
  for (const Case& c : cases) {
    const HostRun r = run({"check", file("bad.json", c.input), "--now", now});
    EXPECT_EQ(r.status, 65) << c.name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr("error: " + c.message)) << c.name;
    // The platform decoder's own wording is for its debugger, not for a
    // server engineer; the finding's code, in brackets, is the tool's own.
    const std::string messages = std::regex_replace(r.err, std::regex(R"( \[[a-zA-Z0-9.]+\]\n)"), "\n");
    for (const char* internal : {"Expected to decode", "decoding container", "json.exception", "dataCorrupted",
                                 "keyNotFound", "valueNotFound", "typeMismatch", "The given data"}) {
      EXPECT_THAT(messages, ::testing::Not(HasSubstr(internal))) << c.name;
    }
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST_F(CheckCommand, ReadsPushPayloadsAndTheirStaleDate) {
  const std::string payload = R"({"aps":{"event":"update","timestamp":1797433200,"content-state":)" + good +
                              R"(,"stale-date":1797436800}})"; // 16:00 UTC
  for (auto [at, flag] : {std::pair{"2026-12-16T15:59:59Z", false}, std::pair{"2026-12-16T16:00:00Z", true}}) {
    const HostRun r = run({"check", file("push.json", payload), "--json", "--now", at});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["displayFlag"], flag) << at;
  }
}

TEST_F(CheckCommand, ReadsStandardInputAndTheBundledExample) {
  HostRun r = run({"check", "-", "--json", "--now", now}, good);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["state"]["percentOffText"], "50% OFF");
  r = run({"check", "--now", now});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("bundled example"));
}

TEST_F(CheckCommand, UsageAndInputErrorsHaveTheirOwnStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string missing = (dir / "missing.json").string();
  const Case cases[] = {
      {{}, 64, "error:"},
      {{"frobnicate"}, 64, "error:"},
      {{"rendr"}, 64, "did you mean \"render\"?"},
      {{"check", "--now", "2026-12-16T15:01:00"}, 64, "--now: \"2026-12-16T15:01:00\" has no time zone"},
      {{"check", "--now", "1797433200"}, 64, "reads as UNIX seconds (2026-12-16T15:00:00Z)"},
      {{"check", "--now", ""}, 64, "--now: an empty text is not an instant"},
      {{"check", "--now", "yesterday"}, 64, "--now: \"yesterday\""},
      {{"check", "--system-version", "sixteen"}, 64, "--system-version"},
      {{"check", "--bogus"}, 64, "error:"},
      {{"check", missing}, 66, "cannot read " + missing + ": No such file or directory"},
      {{"check", dir.string()}, 66, "is a directory"},
  };
  for (const Case& c : cases) {
    const HostRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << ::testing::PrintToString(c.args);
  }
}

TEST_F(CheckCommand, VersionAndHelpNameTheToolAndItsExitCodes) {
  const HostRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("offer-activity "));
  const HostRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("65  input the device cannot show"));
}

TEST_F(CheckCommand, LeavesTheCallersClockAndSystemVersionAsItFoundThem) {
  namespace sys = platform::system;
  const sys::ScopedClock pinned(sys::Date(1234));
  const auto version = sys::SystemVersion::current();
  ASSERT_EQ(run({"check", file("s.json", good), "--now", now, "--system-version", "16.1"}).status, 0);
  EXPECT_EQ(sys::Date::now(), sys::Date(1234));
  EXPECT_EQ(sys::SystemVersion::current(), version);
}

} // namespace
