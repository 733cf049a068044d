// `check` over several files in one run: findings in the order given, one
// closing line, the worst status, JSON Lines, and one baseline judged over
// the whole run.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using platform::system::Json;
using ::testing::HasSubstr;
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
  EXPECT_EQ(filesNamed(one.err), files);
  EXPECT_THAT(one.err, HasSubstr(unknown + ":1:54: warning: "));
  EXPECT_THAT(one.err, HasSubstr(missing + ": error: cannot read"));
  EXPECT_TRUE(one.err.ends_with("4 files: 2 with errors, 2 with warnings, 0 clean\n")) << one.err;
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
  for (const Json& e : written.at("accepted"))
    entryFiles.insert(e.at("file").get<std::string>());
  EXPECT_EQ(entryFiles, (std::set<std::string>{a, b})) << "each entry names the file it came from";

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

} // namespace
