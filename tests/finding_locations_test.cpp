// Where each finding lies, as editors and CI read it: the file as named on
// the command line, and the line and column of the key it concerns, in the
// text and in --json, for each command that reads a file.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::system::Json;
using ::testing::HasSubstr;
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

TEST_F(FindingLocations, NameTheFileLineAndColumnOfTheKeyInTextAndJson) {
  struct Case {
    const char* what;
    std::string command, name, input, code;
    std::size_t line, column; // 0: the file as a whole
    std::string about = {};   // in its message, where several findings share the code
  };
  const Case cases[] = {
      {"a key the device does not read", "check", "promo.json", payload, "payload.unknownKey", 5, 5},
      {"a contrast on a text the content state gives", "check", "promo.json", payload, "a11y.contrast", 10, 7,
       "\"50% OFF\""},
      {"a missing key, at the object it is missing from", "check", "end.json", missingEnd, "payload.missingKey", 5, 5},
      {"a column after a two-byte character", "check", "state.json", accented, "state.unknownKey", 2, 23},
      {"a push of a scenario", "timeline", "scenario.json", scenario, "payload.unknownKey", 6, 70},
      {"a finding about no key", "check", "promo.json", payload, "island.grows", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file(c.name, c.input);
    std::vector<std::string> args{c.command, path};
    if (c.command == "check") args.insert(args.end(), {"--now", "2026-12-16T15:05:00Z"});

    const testing_support::CliRun text = testing_support::runCli(args);
    const std::string where =
        path + ":" + (c.line > 0 ? std::to_string(c.line) + ":" + std::to_string(c.column) + ":" : "") + " ";
    bool found = false;
    std::istringstream lines(text.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with("[" + c.code + "]") && line.find(c.about) != std::string::npos) {
        EXPECT_TRUE(line.starts_with(where)) << line;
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
  EXPECT_TRUE(bundled.err.starts_with("warning: ") || bundled.err.starts_with("note: ")) << bundled.err;
}

} // namespace
