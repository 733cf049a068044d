#include "cli_test_support.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/presentation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
      {{"check", "--watch", "43"}, 64, "--watch: no watch of \"43\" (known: 40 mm, 41 mm, 42 mm"},
      {{"check", "--app-name", "two\nlines"}, 64, "--app-name: the app's name must be one line of text"},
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

// Where each finding lies, as editors and CI read it: the file as named on
// the command line, and the line and column of the key it concerns, in the
// text and in --json, for each command that reads a file.

namespace locations {

using ::testing::Not;

class FindingLocations : public testing_support::ScratchDirTest {};

// Line and column count from 1; a column counts characters, not bytes.
const std::string payload = R"({
  "aps": {
    "event": "update",
    "timestamp": 1797433200,
    "staleDate": 5,
    "content-state": {
      "startedAt": 819126000,
      "endsAt": 819133200,
      "perWeekText": "$4.99/week",
      "percentOffText": "50% OFF"
    }
  }
})";

const std::string missingEnd = R"({
  "aps": {
    "event": "update",
    "timestamp": 1797433200,
    "content-state": {"startedAt": 819126000, "perWeekText": "w"}
  }
})";

// "é" before the key: two bytes, one column.
const std::string accented = "{\"startedAt\": 819126000, \"endsAt\": 819133200,\n"
                             "  \"perWeekText\": \"é\", \"colour\": 1}";

const std::string scenario = R"({
  "start": {"at": "2026-12-16T15:00:00Z",
            "content-state": {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "$4.99/week"}},
  "pushes": [
    {"receivedAt": "2026-12-16T15:30:00Z",
     "payload": {"aps": {"event": "update", "timestamp": 1797435000, "relevance": 1,
                         "content-state": {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "w"}}}}
  ]
})";

// A comma where a colon must be, after a two-byte character on its line:
// the column counts characters, not bytes.
const std::string notJson = "{\"aps\": {\n  \"event\": \"update\",\n \"é\",}}";

TEST_F(FindingLocations, NameTheFileLineAndColumnOfTheKeyInTextAndJson) {
  struct Case {
    const char* what;
    std::string command, name, input, code;
    std::size_t line, column; // 0: the file as a whole
    std::string about = {};   // in its message, where several findings share the code
    // The views give it whatever the input: said once for the run, listed
    // by --verbose without a file; the JSON still says where its text came from.
    bool viewsOwn = false;
  };
  const Case cases[] = {
      {"a key the device does not read", "check", "promo.json", payload, "payload.unknownKey", 5, 5},
      {"a contrast on a text the content state gives", "check", "promo.json", payload, "a11y.contrast", 10, 7,
       "\"50% OFF\"", true},
      {"a missing key, at the object it is missing from", "check", "end.json", missingEnd, "payload.missingKey", 5, 5},
      {"a column after a two-byte character", "check", "state.json", accented, "state.unknownKey", 2, 23},
      {"a push of a scenario", "timeline", "scenario.json", scenario, "payload.unknownKey", 6, 70},
      {"a finding about no key", "check", "promo.json", payload, "island.grows", 0, 0, "", true},
      {"a payload that is not JSON, where its reading stopped", "check", "broken.json", notJson, "payload.invalidJSON",
       3, 5},
      {"a scenario that is not JSON", "timeline", "broken.json", "{\"pushes\": [}", "payload.invalidJSON", 1, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file(c.name, c.input);
    std::vector<std::string> args{c.command, path};
    if (c.command == "check") args.insert(args.end(), {"--now", "2026-12-16T15:05:00Z"});

    std::vector<std::string> textArgs = args;
    if (c.viewsOwn) textArgs.emplace_back("--verbose");
    const testing_support::CliRun text = testing_support::runCli(textArgs);
    const std::string where =
        c.viewsOwn
            ? std::string()
            : path + ":" + (c.line > 0 ? std::to_string(c.line) + ":" + std::to_string(c.column) + ":" : "") + " ";
    bool found = false;
    std::istringstream lines(text.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with("[" + c.code + "]") && line.find(c.about) != std::string::npos) {
        EXPECT_TRUE(line.starts_with(where)) << line;
        if (c.viewsOwn) {
          EXPECT_TRUE(line.starts_with("warning: ") || line.starts_with("note: ")) << line;
        }
        found = true;
      }
    }
    EXPECT_TRUE(found) << text.err;

    args.emplace_back("--json");
    const testing_support::CliRun json = testing_support::runCli(args);
    found = false;
    const Json out = Json::parse(json.out);
    for (const Json& d : out.at("diagnostics")) {
      if (d.at("code") != c.code || d.at("message").get<std::string>().find(c.about) == std::string::npos) continue;
      found = true;
      EXPECT_EQ(d.at("file"), path);
      EXPECT_EQ(d.at("line"), c.line > 0 ? Json(c.line) : Json(nullptr));
      EXPECT_EQ(d.at("column"), c.column > 0 ? Json(c.column) : Json(nullptr));
    }
    EXPECT_TRUE(found) << json.out;
  }
}

// Standard input is named as compilers name it; the bundled example has no file.
TEST_F(FindingLocations, StandardInputIsNamedAndTheBundledExampleIsNot) {
  const testing_support::CliRun piped =
      testing_support::runCli({"check", "-", "--now", "2026-12-16T15:05:00Z"}, payload);
  EXPECT_THAT(piped.err, HasSubstr("<stdin>:5:5: warning: "));
  const testing_support::CliRun bundled = testing_support::runCli({"check", "--now", "2026-12-16T15:05:00Z"});
  EXPECT_THAT(bundled.err, Not(HasSubstr("<stdin>")));
  // The first line says which fonts measured; the findings follow, unplaced.
  const std::string findings = bundled.err.substr(bundled.err.find('\n') + 1);
  EXPECT_TRUE(bundled.err.starts_with("fonts: ")) << bundled.err;
  EXPECT_TRUE(findings.starts_with("warning: ") || findings.starts_with("note: ")) << bundled.err;
}

} // namespace locations

// `check` over several files in one run: findings in the order given, one
// closing line, the worst status, JSON Lines, and one baseline judged over
// the whole run.

namespace many {

using ::testing::Not;

constexpr const char* now = "2026-12-16T15:05:00Z";

std::string push(const std::string& extra = "") {
  return R"({"aps": {"event": "update", "timestamp": 1797433200,)" + extra +
         R"( "content-state": {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "$4.99/week",
         "percentOffText": "50% OFF"}}})";
}

class CheckManyFiles : public testing_support::ScratchDirTest {
protected:
  testing_support::CliRun check(std::vector<std::string> files, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"check"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--now", now});
    args.insert(args.end(), extra.begin(), extra.end());
    return testing_support::runCli(args);
  }
  // The files named at the start of each finding's line, each once, in order.
  static std::vector<std::string> filesNamed(const std::string& err) {
    std::vector<std::string> files;
    std::istringstream lines(err);
    const std::regex located(R"(^(.*?\.json)(:\d+:\d+)?: (error|warning|note): )");
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, located) && (files.empty() || files.back() != m[1].str()))
        files.push_back(m[1].str());
    }
    return files;
  }
};

TEST_F(CheckManyFiles, FindingsComeInTheOrderGivenWithOneClosingLineAndTheWorstStatus) {
  const std::string good = file("good.json", push());
  const std::string unknown = file("unknown.json", push(R"( "staleDate": 5,)"));
  const std::string broken = file("broken.json", R"({"aps": )");
  const std::string missing = (dir / "missing.json").string();
  const std::vector<std::string> files{unknown, good, broken, missing};

  const testing_support::CliRun one = check(files, {"--jobs", "1"});
  EXPECT_EQ(one.status, 66) << "the worst: a file that cannot be read";
  // The good file has no finding of its own to name it by.
  EXPECT_EQ(filesNamed(one.err), (std::vector<std::string>{unknown, broken, missing}));
  EXPECT_THAT(one.err, HasSubstr(unknown + ":1:54: warning: "));
  EXPECT_THAT(one.err, HasSubstr(missing + ": error: cannot read"));
  // The good file is clean: the warnings the views give whatever the input
  // are the run's, said once.
  EXPECT_TRUE(one.err.ends_with("4 files: 2 with errors, 1 with warnings, 1 clean\n")) << one.err;
  EXPECT_EQ(one.out, "");

  // However many threads check them, the run says the same.
  const testing_support::CliRun three = check(files, {"--jobs", "3"});
  EXPECT_EQ(three.err, one.err);
  EXPECT_EQ(three.status, one.status);

  // Without the unreadable file, the worst is the data error.
  EXPECT_EQ(check({good, broken, unknown}).status, 65);
  EXPECT_EQ(check({good, unknown}, {"--strict"}).status, 1);
  EXPECT_EQ(check({good, unknown}).status, 0);
  EXPECT_EQ(check({good, unknown}, {"--jobs", "-1"}).status, 64);

  // JSON Lines: one object per file, in order, then the summary.
  const testing_support::CliRun json = check(files, {"--json"});
  std::istringstream lines(json.out);
  std::vector<Json> objects;
  for (std::string line; std::getline(lines, line);)
    objects.push_back(Json::parse(line));
  ASSERT_EQ(objects.size(), files.size() + 1);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(objects[i].at("file"), files[i]);
  EXPECT_EQ(objects[0].at("diagnostics")[0].at("line"), 1);
  EXPECT_EQ(objects[3].at("diagnostics")[0].at("code"), "input.unreadable");
  EXPECT_EQ(objects.back().at("summary").at("status"), 66);
  EXPECT_EQ(objects.back().at("summary").at("withErrors"), 2);
}

// One baseline shared by every payload: an entry is stale only when no file
// of the run gives it, and a new finding fails the run naming its file only.
TEST_F(CheckManyFiles, OneBaselineIsJudgedOverTheWholeRun) {
  const std::string a = file("a.json", push(R"( "relevance": 1,)"));
  const std::string b = file("b.json", push(R"( "staleDate": 5,)"));
  const std::string baseline = (dir / "baseline.json").string();
  ASSERT_EQ(check({a, b}, {"--write-baseline", baseline}).status, 0);
  const Json written = Json::parse(read("baseline.json"));
  std::set<std::string> entryFiles;
  std::size_t viewsOwn = 0;
  for (const Json& e : written.at("accepted")) {
    if (e.contains("file")) {
      entryFiles.insert(e.at("file").get<std::string>());
    } else {
      ++viewsOwn;
    }
  }
  // Each input's own entry names its file, from the baseline's folder; the
  // views' own are the run's, once, with none.
  EXPECT_EQ(entryFiles, (std::set<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(viewsOwn, 5U) << written.dump(1);

  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string rewriteA; // empty: as written
    int status;
    std::string stale;     // the closing note on stale entries; empty: none
    std::string failsFile; // the only file a new warning is named in; empty: none
  };
  const Case cases[] = {
      {"the run that wrote it", {a, b}, "", 0, "", ""},
      // b's entries name b, which this run does not read: not judged.
      {"a run over one file", {a}, "", 0, "", ""},
      {"a fixed payload", {a, b}, push(), 0, "1 entry of the baseline " + baseline + " no longer occurs", ""},
      {"a new fault in one file", {a, b}, push(R"( "relevance": 1, "dismissal": 3,)"), 1, "", a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file("a.json", c.rewriteA.empty() ? push(R"( "relevance": 1,)") : c.rewriteA);
    const testing_support::CliRun r = check(c.files, {"--baseline", baseline, "--strict"});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.stale.empty()) {
      EXPECT_THAT(r.err, Not(HasSubstr("no longer occur")));
    } else {
      EXPECT_THAT(r.err, HasSubstr("note: " + c.stale + " in this run: remove it (--verbose lists them)"));
      const testing_support::CliRun verbose = check(c.files, {"--baseline", baseline, "--verbose"});
      EXPECT_THAT(verbose.err, HasSubstr("which no longer occurs: remove it from the baseline [baseline.stale]"));
    }
    if (!c.failsFile.empty()) {
      std::istringstream lines(r.err);
      for (std::string line; std::getline(lines, line);) {
        if (line.find(": warning: ") != std::string::npos) {
          EXPECT_TRUE(line.starts_with(c.failsFile)) << line;
        }
      }
    }
  }

  // An entry written before entries named their files accepts the finding in any file.
  Json anywhere = written;
  for (Json& e : anywhere.at("accepted"))
    e.erase("file");
  const std::string old = file("old-baseline.json", anywhere.dump());
  file("a.json", push(R"( "staleDate": 5,)"));
  EXPECT_EQ(check({a, b}, {"--baseline", old, "--strict"}).status, 0);
}

// A workflow command ends at a newline, and its properties at "," and ":":
// a file named with them, or a message quoting them, cannot end one early.
TEST_F(CheckManyFiles, GithubAnnotationsEscapeWhatWouldEndThem) {
  const std::string path = file("a,b:c%.json", push(R"( "staleDate": 5,)"));
  const testing_support::CliRun r = check({path}, {"--output-format", "github"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string escaped = path.substr(0, path.size() - std::string("a,b:c%.json").size()) + "a%2Cb%3Ac%25.json";
  EXPECT_THAT(r.out, HasSubstr("::warning file=" + escaped + ",line=1,col=54,title=payload.unknownKey::\"staleDate\""));
  EXPECT_THAT(r.out, HasSubstr("shrunk to 70 %25 and truncated"));
  EXPECT_EQ(r.err.find("warning: "), std::string::npos) << "the annotations replace the lines";
  EXPECT_EQ(check({path}, {"--output-format", "github", "--json"}).status, 64);
}

// --ignore reads as the rest of the command line reads: a code the registry
// does not hold is refused with the nearest; the place is a presentation's
// key, a picture's slug as --presentation takes it, or a key path.
TEST_F(CheckManyFiles, IgnoreTakesCodesPresentationsSlugsAndKeyPaths) {
  const std::string path = file("p.json", push(R"( "staleDate": 5,)"));
  struct Case {
    std::string rule;
    int status;       // under --strict, with every other warning accepted
    std::string said; // on standard error
  };
  const Case cases[] = {
      {"payload.unknownKey", 0, ""},
      {"payload.unknownKey@/aps/staleDate", 0, ""},
      {"payload.unknownKey@/aps/stale-date", 1, "payload.unknownKey]"},
      {"payload.unknownkey", 64,
       "--ignore: \"payload.unknownkey\" is not a finding's code; did you mean "
       "\"payload.unknownKey\"?"},
      {"text.truncated@expanded", 1, "payload.unknownKey]"},
      {"text.truncated@lock-scren", 64, "did you mean \"lock-screen\"?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const testing_support::CliRun r =
        check({path}, {"--strict", "--ignore", "a11y.contrast", "--ignore", "text.truncated", "--ignore", c.rule});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.said.empty()) {
      EXPECT_THAT(r.err, HasSubstr(c.said));
    }
  }
  // A slug names the presentations its picture shows, as a key names one.
  const auto acceptedIn = [&](const std::string& rule) {
    const testing_support::CliRun r = check({path}, {"--json", "--ignore", rule});
    std::set<std::string> presentations;
    const Json out = Json::parse(r.out);
    for (const Json& d : out.at("accepted"))
      presentations.insert(d.at("presentation").get<std::string>());
    return presentations;
  };
  EXPECT_EQ(acceptedIn("a11y.contrast@lock-screen"), std::set<std::string>{"lockScreen"});
  EXPECT_EQ(acceptedIn("a11y.contrast@lockScreen"), std::set<std::string>{"lockScreen"});
  EXPECT_EQ(acceptedIn("a11y.contrast@expanded"), std::set<std::string>{"expanded"});
  std::string error;
  const auto compact = simulator::parseIgnoreRule("island.cut@compact", error);
  ASSERT_TRUE(compact) << error;
  EXPECT_EQ(compact->presentations,
            (std::vector{simulator::Presentation::compactLeading, simulator::Presentation::compactTrailing}));
}
} // namespace many

// Which fonts measured the texts, said by every command that lays text out,
// and the user's folders put first with --font-dir or the environment.
namespace font_dirs {

class FontDirs : public CheckCommand {
protected:
  std::filesystem::path fonts() {
    const auto folder = dir / "my fonts";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/usr/share/fonts/truetype/noto/NotoSerifHebrew-Regular.ttf", folder / "Brand.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    return folder;
  }
};

TEST_F(FontDirs, EveryCommandThatMeasuresSaysWhichFontsDid) {
  const std::string state = file("s.json", good);
  const std::string scenario = std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json";
  const std::vector<std::vector<std::string>> commands{
      {"check", state, "--now", now},
      {"tree", state, "--now", now},
      {"render", state, "--now", now, "--presentation", "minimal", "--out", (dir / "out").string()},
      {"timeline", scenario, "--at", "2026-12-16T15:30:00Z"},
  };
  for (const auto& command : commands) {
    const HostRun r = run(command);
    EXPECT_THAT(r.err, HasSubstr("fonts: Inter (stand-in)\n")) << command.front();
  }
  const Json json = Json::parse(run({"check", state, "--now", now, "--json"}).out);
  EXPECT_EQ(json["fonts"]["family"], "Inter");
  EXPECT_EQ(json["fonts"]["standIn"], true);
  EXPECT_EQ(json["fonts"]["dirs"], Json::array());
}

// The system font's stand-in measures every text, but the scripts it lacks
// and emoji are drawn by fallback faces: each one that drew is named, with
// a text it drew, in every command and in --json; one it did not draw is not.
TEST_F(FontDirs, EveryFaceThatDrewATextIsNamed) {
  struct Case {
    const char* state;
    const char* face; // none: the stand-in drew it all
  };
  const Case cases[] = {{"th.json", "Noto Sans Thai"},   {"ar.json", "Noto Sans Arabic"},
                        {"he.json", "Noto Sans Hebrew"}, {"hi.json", "Noto Sans Devanagari"},
                        {"ja.json", "Noto Sans CJK JP"}, {"emoji.json", "Noto Color Emoji"},
                        {"hundred.json", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string state = std::string(OFFER_EXAMPLES_DIR) + "/stress/" + c.state;
    const Json json = Json::parse(run({"check", state, "--now", now, "--json"}).out);
    std::vector<std::string> families;
    for (const Json& f : json["fonts"]["faces"]) {
      families.push_back(f["family"]);
      EXPECT_FALSE(f["texts"].empty()) << f;
    }
    EXPECT_THAT(families, ::testing::Contains("Inter"));
    const HostRun drawn = run({"render", state, "--now", now, "--out", (dir / "out").string()});
    if (c.face == nullptr) {
      EXPECT_EQ(families.size(), 1u) << json["fonts"];
      EXPECT_THAT(drawn.err, HasSubstr("fonts: Inter (stand-in)\n"));
      continue;
    }
    EXPECT_THAT(families, ::testing::Contains(c.face));
    EXPECT_THAT(drawn.err, HasSubstr(std::string("; also drawn with ") + c.face + " (\""));
  }
  // The watch's own system font is SF Compact: without it, what stood in
  // for it is said whenever a watch was drawn, and only then.
  const std::string state = std::string(OFFER_EXAMPLES_DIR) + "/offer-state.json";
  const HostRun watch = run({"check", state, "--now", now, "--surfaces", "smart-stack"});
  EXPECT_THAT(watch.err, HasSubstr("; the watch: Inter (stand-in) in the place of SF Compact"));
  const Json watchJson = Json::parse(run({"check", state, "--now", now, "--surfaces", "smart-stack", "--json"}).out);
  EXPECT_EQ(watchJson["fonts"]["watch"]["ownFont"], false);
  EXPECT_THAT(run({"check", state, "--now", now}).err, ::testing::Not(HasSubstr("the watch")));
}

TEST_F(FontDirs, AFolderGivenOrInTheEnvironmentComesFirst) {
  const std::string state = file("s.json", good);
  const std::string folder = fonts().string();
  const std::string said = "fonts: Inter (stand-in); first for other scripts: Noto Serif Hebrew from " + folder + "\n";

  const HostRun given = run({"check", state, "--now", now, "--font-dir", folder});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_THAT(given.err, HasSubstr(said));
  const Json json = Json::parse(run({"render", state, "--now", now, "--presentation", "minimal", "--out",
                                     (dir / "out").string(), "--font-dir", folder, "--json"})
                                    .out);
  EXPECT_EQ(json["fonts"]["dirs"], Json::array({folder}));
  EXPECT_EQ(json["fonts"]["dirFamilies"], Json::array({"Noto Serif Hebrew"}));

  ::setenv("OFFER_ACTIVITY_FONT_DIRS", ("/no/such/folder-is-overridden:" + folder).c_str(), 1);
  const HostRun fromEnvironment = run({"check", state, "--now", now, "--font-dir", folder});
  const HostRun missing = run({"check", state, "--now", now});
  ::setenv("OFFER_ACTIVITY_FONT_DIRS", folder.c_str(), 1);
  const HostRun listed = run({"check", state, "--now", now});
  ::unsetenv("OFFER_ACTIVITY_FONT_DIRS");
  EXPECT_THAT(fromEnvironment.err, HasSubstr(said)) << "--font-dir replaces the environment's list";
  EXPECT_EQ(missing.status, 66) << missing.err;
  EXPECT_THAT(missing.err, HasSubstr("cannot read the fonts in /no/such/folder-is-overridden"));
  EXPECT_THAT(listed.err, HasSubstr(said));
}

} // namespace font_dirs

} // namespace

namespace {
namespace many {

// What the views give whatever the input holds (their contrasts, the cut of
// "LIMITED TIME") is said once for a run, after the input's own findings;
// what the input's own texts cause, even on a fixed label, stays the input's.
class ViewsOwnFindings : public testing_support::ScratchDirTest {};

TEST_F(ViewsOwnFindings, AreSaidOnceAfterTheInputsOwnWhateverTheNumberOfFiles) {
  const std::string good = file("good.json", push());
  const std::string misspelt = file("misspelt.json", push(R"( "staleDate": 1797440400,)"));
  std::string longText = push();
  longText.replace(longText.find("50% OFF"), 7, "50 OFF TODAY ONLY 60% OFF");
  const std::string cut = file("long.json", longText);
  const std::string viewsLine = "note: the views themselves give 5 warnings";
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  };

  // A correct payload: its summary, the fonts, and one line for the views.
  const testing_support::CliRun clean = testing_support::runCli({"check", good, "--now", now});
  EXPECT_EQ(clean.status, 0);
  EXPECT_THAT(lines(clean.err), ::testing::ElementsAre("fonts: Inter (stand-in)", ::testing::StartsWith(viewsLine)));

  // A misspelt key: its finding first, then the views' line.
  const testing_support::CliRun one = testing_support::runCli({"check", misspelt, "--now", now});
  ASSERT_EQ(lines(one.err).size(), 3U) << one.err;
  EXPECT_THAT(lines(one.err)[1], HasSubstr("[payload.unknownKey]"));
  EXPECT_THAT(lines(one.err)[2], ::testing::StartsWith(viewsLine));

  // A long percent text cuts "LIMITED TIME" on the lock screen: the input's doing.
  const testing_support::CliRun longer = testing_support::runCli({"check", cut, "--now", now});
  EXPECT_THAT(longer.err, HasSubstr(cut + ": warning: lock screen: text \"LIMITED TIME\" shrunk"));

  // Forty files: the views' line once, and --strict still judges them.
  std::vector<std::string> args{"check"};
  for (int i = 0; i < 40; ++i)
    args.push_back(file("p" + std::to_string(i) + ".json", push()));
  args.insert(args.end(), {"--now", now});
  const testing_support::CliRun many = testing_support::runCli(args);
  EXPECT_EQ(many.status, 0);
  std::size_t said = 0;
  for (const std::string& line : lines(many.err))
    said += line.starts_with(viewsLine) ? 1 : 0;
  EXPECT_EQ(said, 1U) << many.err;
  EXPECT_THAT(many.err, HasSubstr("40 files: 0 with errors, 0 with warnings, 40 clean"));
  args.emplace_back("--strict");
  EXPECT_EQ(testing_support::runCli(args).status, 1);

  // --verbose lists them once, without a file; JSON says whose each is.
  args.back() = "--verbose";
  const testing_support::CliRun listed = testing_support::runCli(args);
  std::size_t contrasts = 0;
  for (const std::string& line : lines(listed.err)) {
    if (line.ends_with("[a11y.contrast]")) {
      ++contrasts;
      EXPECT_TRUE(line.starts_with("warning: ")) << line;
    }
  }
  EXPECT_EQ(contrasts, 4U) << listed.err;
  const Json out = Json::parse(testing_support::runCli({"check", misspelt, "--now", now, "--json"}).out);
  ASSERT_FALSE(out["diagnostics"].empty());
  EXPECT_EQ(out["diagnostics"][0]["origin"], "input");
  EXPECT_EQ(out["diagnostics"].back()["origin"], "views");
}

} // namespace many
} // namespace

namespace {
namespace many {

// A team's baseline in its repository: written from the root, it works from
// any folder (its files are named from its own folder), a second baseline
// adds to it, and a new harmless payload keeps the gate green because the
// views' own findings are accepted once for the run, not per file.
class Baselines : public testing_support::ScratchDirTest {
protected:
  // Runs the tool from `folder`, as a CI job that changes into it does.
  testing_support::CliRun from(const std::filesystem::path& folder, std::vector<std::string> args) {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    args.insert(args.begin(), "check");
    args.insert(args.end(), {"--now", now});
    testing_support::CliRun r = testing_support::runCli(args);
    std::filesystem::current_path(was);
    return r;
  }
};

TEST_F(Baselines, WorkFromAnyFolderCombineAndSurviveANewFile) {
  std::filesystem::create_directories(dir / ".git");
  std::filesystem::create_directories(dir / "live" / "payloads");
  std::filesystem::create_directories(dir / "live" / "ci");
  std::string longText = push();
  longText.replace(longText.find("50% OFF"), 7, "50 OFF TODAY ONLY 60% OFF");
  file("live/payloads/long.json", longText);
  file("live/payloads/plain.json", push());
  ASSERT_EQ(
      from(dir, {"live/payloads/long.json", "live/payloads/plain.json", "--write-baseline", "live/ci/accepted.json"})
          .status,
      0);

  const struct {
    const char* what;
    std::filesystem::path folder;
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {"from the repository's root",
       dir,
       {"live/payloads/long.json", "live/payloads/plain.json", "--baseline", "live/ci/accepted.json"},
       0,
       ""},
      {"from the payloads' folder",
       dir / "live" / "payloads",
       {"long.json", "plain.json", "--baseline", "../ci/accepted.json"},
       0,
       ""},
      {"from the baseline's folder",
       dir / "live" / "ci",
       {"../payloads/long.json", "--baseline", "accepted.json"},
       0,
       ""},
      {"a new harmless payload",
       dir / "live" / "payloads",
       {"long.json", "plain.json", "fresh.json", "--baseline", "../ci/accepted.json"},
       0,
       ""},
      {"paths that name no file of the run",
       dir / "live",
       {"payloads/plain.json", "--baseline", (dir / "moved.json").string()},
       0,
       "that name a file name none of this run's"},
  };
  std::string fresh = push();
  fresh.replace(fresh.find("50% OFF"), 7, "30% OFF");
  file("live/payloads/fresh.json", fresh);
  // A baseline moved away from what it names: its file entries match nothing.
  std::filesystem::copy_file(dir / "live" / "ci" / "accepted.json", dir / "moved.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.emplace_back("--strict");
    const testing_support::CliRun r = from(c.folder, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.says.empty()) {
      EXPECT_THAT(r.err, HasSubstr(c.says));
    }
  }

  // Two baselines combine: one written for the long payload alone, one for the rest.
  file("live/payloads/typo.json", push(R"( "staleDate": 5,)"));
  ASSERT_EQ(from(dir, {"live/payloads/typo.json", "--write-baseline", "live/ci/typo.json"}).status, 0);
  const auto both = from(dir, {"live/payloads/long.json", "live/payloads/typo.json", "--baseline",
                               "live/ci/accepted.json", "--baseline", "live/ci/typo.json", "--strict"});
  EXPECT_EQ(both.status, 0) << both.err;
  const auto one = from(
      dir, {"live/payloads/long.json", "live/payloads/typo.json", "--baseline", "live/ci/accepted.json", "--strict"});
  EXPECT_EQ(one.status, 1) << "the misspelt key is in the second baseline only";
}

} // namespace many
} // namespace

namespace {
namespace many {

// GitHub shows at most ten annotations of each kind in a step: a run's
// annotations stay within it, a finding many files share is one annotation,
// notes stay out unless asked, and what is left out is said and logged.
class GithubAnnotations : public testing_support::ScratchDirTest {};

TEST_F(GithubAnnotations, StayWithinWhatGithubShowsAndSayWhatTheyLeaveOut) {
  std::vector<std::string> shared{"check"}, distinct{"check"};
  for (int i = 0; i < 40; ++i) {
    shared.push_back(file("s" + std::to_string(i) + ".json", push(R"( "staleDate": 5,)")));
    distinct.push_back(file("d" + std::to_string(i) + ".json", push(R"( "staleDat)" + std::to_string(i) + R"(": 5,)")));
  }
  const auto lines = [](const std::string& text, const std::string& start) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(start)) out.push_back(line);
    }
    return out;
  };
  for (auto* args : {&shared, &distinct})
    args->insert(args->end(), {"--now", now, "--output-format", "github"});

  // Forty files with the same misspelt key: one annotation naming the others.
  const testing_support::CliRun one = testing_support::runCli(shared);
  const auto sharedWarnings = lines(one.out, "::warning ");
  EXPECT_LE(sharedWarnings.size(), 10U) << one.out;
  EXPECT_THAT(one.out, HasSubstr("title=payload.unknownKey::"));
  EXPECT_THAT(one.out, HasSubstr("(also in 39 other files: "));
  EXPECT_TRUE(lines(one.out, "::notice title=payload").empty()) << "notes stay out unless asked: " << one.out;
  EXPECT_THAT(one.out, HasSubstr("notes under --min-severity left out"));

  // Forty different ones: ten annotated, the rest in the log, and said.
  const testing_support::CliRun many = testing_support::runCli(distinct);
  EXPECT_EQ(lines(many.out, "::warning ").size(), 10U) << many.out;
  const auto logged = lines(many.err, (dir / "d").string()), viewsLogged = lines(many.err, "warning: ");
  EXPECT_EQ(logged.size() + viewsLogged.size(), 35U)
      << "40 files' own and the views' 5, less the 10 annotated: " << many.err;
  EXPECT_THAT(many.out, HasSubstr("::notice title=offer-activity::35 warnings not annotated (GitHub shows 10 of each "
                                  "kind per step): the step's log lists them"));

  // --min-severity note asks for the notes too.
  shared.insert(shared.end(), {"--min-severity", "note"});
  EXPECT_FALSE(lines(testing_support::runCli(shared).out, "::notice title=").empty());
}

} // namespace many
} // namespace
