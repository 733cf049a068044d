// The timeline command end to end: its JSON for the two bundled scenarios,
// its files, and its options.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::system::Json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class TimelineCommand : public testing_support::ScratchDirTest {
protected:
  static std::string example(const char* name) { return std::string(OFFER_EXAMPLES_DIR) + "/" + name; }
  static const Json* frameAt(const Json& out, const std::string& at) {
    for (const Json& f : out["frames"]) {
      if (f["at"] == at) return &f;
    }
    return nullptr;
  }
};

TEST_F(TimelineCommand, ShowsTheLiveHeadlineAfterTheEndWhenNothingRebuildsTheViews) {
  const testing_support::CliRun r =
      testing_support::runCli({"timeline", example("scenario-live-after-end.json"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json out = Json::parse(r.out);
  const Json* frame = frameAt(out, "2026-12-16T17:00:01Z");
  ASSERT_TRUE(frame) << out["frames"].dump(1);
  const Json& lock = (*frame)["presentations"]["lockScreen"];
  EXPECT_THAT(lock["texts"].get<std::vector<std::string>>(), Contains("Your 3D studio is almost ready"));
  EXPECT_THAT(lock["texts"].get<std::vector<std::string>>(), Contains("0:00"));
  EXPECT_EQ(lock["progress"], 0.0);
  EXPECT_EQ((*frame)["builtAt"], "2026-12-16T16:00:00Z");
  bool warned = false;
  for (const Json& d : out["diagnostics"])
    warned = warned || d["code"] == "lifecycle.liveAfterEnd";
  EXPECT_TRUE(warned);
  EXPECT_THAT(r.err, HasSubstr("warning: the offer ends at 2026-12-16T17:00:00Z"));
  EXPECT_EQ(testing_support::runCli({"timeline", example("scenario-live-after-end.json"), "--strict"}).status, 1);
}

TEST_F(TimelineCommand, TheGoodScenarioEndsCleanly) {
  // Clean but for the views' known cut of "LIMITED TIME" and their known
  // contrasts, which a team accepts.
  const testing_support::CliRun r =
      testing_support::runCli({"timeline", example("scenario-ends-cleanly.json"), "--json", "--strict", "--ignore",
                               "text.truncated@expanded", "--ignore", "a11y.contrast"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json out = Json::parse(r.out);
  const Json* frame = frameAt(out, "2026-12-16T17:00:01Z");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["activity"], "ended");
  EXPECT_THAT((*frame)["presentations"]["lockScreen"]["texts"].get<std::vector<std::string>>(),
              Contains("Offer ended"));
  EXPECT_TRUE((*frame)["presentations"]["lockScreen"]["progress"].is_null());
  for (const Json& f : out["frames"]) {
    if (f["activity"] == "active") continue;
    for (const char* p : {"expanded", "compactLeading", "compactTrailing", "minimal"}) {
      EXPECT_TRUE(f["presentations"][p].is_null()) << f["at"] << " " << p;
    }
  }
  for (const char* key : {"at", "event", "what", "push", "applied", "reason", "rebuilt", "activity"}) {
    EXPECT_TRUE(out["events"][0].contains(key)) << key;
  }
  // The event is a code a program can switch on; the text is beside it.
  std::vector<std::string> codes;
  for (const Json& e : out["events"])
    codes.push_back(e["event"]);
  EXPECT_THAT(codes, ::testing::IsSupersetOf({"start", "push", "dismissal"}));
  for (const Json& e : out["events"]) {
    EXPECT_EQ(e["push"].is_null(), e["event"] != "push") << e.dump();
  }
}

// The event log's line for a push says when it alerts, as its JSON does.
TEST_F(TimelineCommand, TheEventLogSaysWhichPushesAlert) {
  const Json start = Json::parse(testing_support::exampleText("push-start.json"));
  Json update = Json::parse(testing_support::exampleText("push-update.json"));
  update["aps"]["alert"] = Json{{"title", "Hurry"}, {"body", "30 min left"}};
  update["aps"]["timestamp"] = update["aps"]["timestamp"].get<double>() + 1800;
  Json quiet = Json::parse(testing_support::exampleText("push-update.json"));
  quiet["aps"]["timestamp"] = quiet["aps"]["timestamp"].get<double>() + 2400;
  const Json scenario{{"start", {{"receivedAt", "2026-12-16T15:00:00Z"}, {"payload", start}}},
                      {"pushes",
                       {{{"receivedAt", "2026-12-16T15:30:00Z"}, {"payload", update}},
                        {{"receivedAt", "2026-12-16T15:40:00Z"}, {"payload", quiet}}}}};
  const testing_support::CliRun r = testing_support::runCli({"timeline", file("alerts.json", scenario.dump())});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr("/start (start): applied (started by push); views rebuilt; alert shown: \"50% off Pro\""));
  EXPECT_THAT(r.out, HasSubstr("/pushes/0 (update): applied (content applied); views rebuilt; alert shown: \"Hurry\" · "
                               "\"30 min left\"\n"));
  EXPECT_THAT(r.out, HasSubstr("/pushes/1 (update): applied (content applied); views rebuilt\n"));
}

TEST_F(TimelineCommand, WritesAContactSheetAndOneFilePerFrame) {
  const testing_support::CliRun r =
      testing_support::runCli({"timeline", example("scenario-ends-cleanly.json"), "--at", "2026-12-16T15:30:00Z",
                               "--at", "2026-12-16T17:30:00Z", "--scale", "1", "--out", dir.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "contact-sheet.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "2026-12-16T153000Z-compact.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "2026-12-16T173000Z-lock-screen.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "2026-12-16T173000Z-compact.png")) << "no island once ended";
  EXPECT_THAT(r.out, HasSubstr("2026-12-16T17:00:00Z  /pushes/1 (end): applied"));
}

// Several scenarios in one run: each played as it would be alone, its files
// in a folder of its own (two of one name kept apart), compared with the
// folder of its name; the findings judged as one run, with the worst status.
TEST_F(TimelineCommand, SeveralScenariosArePlayedInOneRunEachIntoItsOwnFolder) {
  std::filesystem::create_directories(dir / "again");
  std::filesystem::copy_file(example("scenario-ends-cleanly.json"), dir / "again" / "scenario-ends-cleanly.json");
  const std::vector<std::string> files = {example("scenario-ends-cleanly.json"),
                                          example("scenario-live-after-end.json"),
                                          (dir / "again" / "scenario-ends-cleanly.json").string()};
  const auto timeline = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"timeline"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--at", "2026-12-16T15:30:00Z", "--scale", "1", "--json"});
    args.insert(args.end(), extra.begin(), extra.end());
    return testing_support::runCli(args);
  };
  const std::filesystem::path out = dir / "out";
  const testing_support::CliRun r = timeline({"--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 4U) << r.out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(lines[i]["file"], files[i]);
    EXPECT_EQ(lines[i]["frames"].size(), 1U);
  }
  EXPECT_EQ(lines[3]["summary"]["files"], 3);
  // Only the scenario that lets the live headline outlast the end warns of
  // its own; the views' own warnings are the run's, said once.
  EXPECT_THAT(r.err, HasSubstr("3 files: 0 with errors, 1 with warnings, 2 clean"));
  const auto said = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = r.err.find(what); at != std::string::npos; at = r.err.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(said("note: the views themselves give 5 warnings"), 1U) << r.err;
  EXPECT_EQ(said("[a11y.contrast]"), 0U) << "listed only under --verbose: " << r.err;
  for (const char* folder : {"scenario-ends-cleanly", "scenario-live-after-end", "scenario-ends-cleanly-2"}) {
    EXPECT_TRUE(std::filesystem::exists(out / folder / "contact-sheet.png")) << folder;
    EXPECT_TRUE(std::filesystem::exists(out / folder / "2026-12-16T153000Z-lock-screen.png")) << folder;
  }
  // Each compared with its own folder, and a strict run fails on the warnings.
  EXPECT_EQ(timeline({"--compare", out.string(), "--out", (dir / "diffs").string()}).status, 0);
  EXPECT_EQ(timeline({"--strict"}).status, 1);

  // A file that cannot be read is the run's finding; the others are played.
  const testing_support::CliRun missing =
      testing_support::runCli({"timeline", example("scenario-ends-cleanly.json"), (dir / "none.json").string(), "--at",
                               "2026-12-16T15:30:00Z"});
  EXPECT_EQ(missing.status, 66);
  EXPECT_THAT(missing.out, HasSubstr("2026-12-16T15:30:00Z  active"));
  EXPECT_THAT(missing.err, HasSubstr("none.json: error: cannot read"));
  EXPECT_THAT(missing.err, HasSubstr("2 files: 1 with errors, 0 with warnings, 1 clean"));
}

// A sheet is drawn in pages, each within the largest picture a PNG may be,
// and every frame asked for is drawn: none is dropped to make it fit.
TEST_F(TimelineCommand, ALongTimelineIsDrawnWholeOnPagesOfTheContactSheet) {
  const testing_support::CliRun r =
      testing_support::runCli({"timeline", example("scenario-ends-cleanly.json"), "--every", "2m", "--scale", "3",
                               "--format", "svg", "--out", dir.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t frames = Json::parse(r.out).at("frames").size();
  EXPECT_GE(frames, 91u);
  std::size_t pages = 0, lockScreens = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("contact-sheet-", 0) == 0) ++pages;
    if (name.find("-lock-screen.svg") != std::string::npos) ++lockScreens;
    EXPECT_NE(name, "contact-sheet.svg") << "one name for a sheet of one page, numbered names for several";
  }
  EXPECT_GE(pages, 2u);
  EXPECT_TRUE(std::filesystem::exists(dir / ("contact-sheet-" + std::to_string(pages) + ".svg")));
  EXPECT_EQ(lockScreens, frames - 1) << "every frame but the last, after the dismissal, shows the lock screen";
}

// Every surface at scale 3 is wider than a picture may be for one row of
// them: the sheet is split by columns too, and the command compares against
// the sheet it wrote itself.
TEST_F(TimelineCommand, ASheetSplitByColumnsComparesAgainstTheOneItWrote) {
  const std::vector<std::string> args{
      "timeline", example("scenario-ends-cleanly.json"), "--at", "2026-12-16T15:00:00Z", "--surfaces", "all", "--scale",
      "3"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = args;
    all.insert(all.end(), extra.begin(), extra.end());
    return testing_support::runCli(all);
  };
  const testing_support::CliRun wrote = with({"--out", (dir / "goldens").string()});
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "goldens" / "contact-sheet-2.png"));
  const testing_support::CliRun compared = with({"--compare", (dir / "goldens").string()});
  EXPECT_EQ(compared.status, 0) << compared.err;
  EXPECT_THAT(compared.out, Not(HasSubstr("fails")));
}

// Pages drawn side by side come out as pages drawn in turn, byte for byte,
// frames that repeat an earlier page's stage included.
TEST_F(TimelineCommand, PagesDrawnAtOnceAreTheSameBytesAsPagesDrawnInTurn) {
  std::map<std::string, std::string> files[2];
  const char* const jobs[] = {"1", "3"};
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path out = dir / jobs[i];
    const testing_support::CliRun r =
        testing_support::runCli({"timeline", example("scenario-ends-cleanly.json"), "--every", "10m", "--out",
                                 out.string(), "--jobs", jobs[i]});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[i][entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  EXPECT_TRUE(files[0].contains("contact-sheet-2.png")) << "more than one page";
  EXPECT_EQ(files[0].size(), files[1].size());
  for (const auto& [name, bytes] : files[0])
    EXPECT_TRUE(files[1].contains(name) && files[1].at(name) == bytes) << name;
  EXPECT_EQ(testing_support::runCli({"timeline", example("scenario-ends-cleanly.json"), "--jobs", "-2"}).status, 64);
}

TEST_F(TimelineCommand, RefusesBadScenariosAndOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--every", "soon"}, "", 64, "--every"},
      // Milliseconds read as such: too many of them is what is refused.
      {{"--every", "1ms", "--from", "2026-12-16T15:00:00Z", "--to", "2026-12-16T15:00:03Z"}, "", 64, "3001 frames"},
      // Below the millisecond frames are named to: time would not move, or names collide.
      {{"--every", "0.00000001s"}, "", 64, "finer than the millisecond"},
      {{"--every", "0.0004s", "--from", "9000-01-01T00:00:00Z"}, "", 64, "finer than the millisecond"},
      {{"--at", "2026-12-16T15:30:00.0001Z", "--at", "2026-12-16T15:30:00.0002Z"}, "", 64, "within a millisecond"},
      // Never cut short: refused, with the step that fits.
      {{"--every", "1s"}, "", 64, "the finest step that fits is 6 s"},
      {{"--at", "2026-12-16T15:30:00"}, "", 64, "has no time zone"},
      {{}, R"({"pushes": []})", 65, "\"start\" is missing"},
      {{}, R"({"start": {"at": 1797433200, "content-state": {}}})", 65, "reads as UNIX seconds"},
      {{}, "[1, 2]", 65, "a scenario must be a dictionary"},
      // Refused at once: where findings lie is looked for no deeper than the decoder reads.
      {{}, "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", 65, "nests deeper than 64"},
      {{},
       R"({"layoutDirection": "up", "start": {"at": "2026-12-16T15:00:00Z", "content-state": {}}})",
       65,
       "\"layoutDirection\": the layout direction must be \"ltr\" or \"rtl\", not \"up\""},
      {{"--layout-direction", "up"}, "", 64, "--layout-direction"},
      // The plain line names the push whose instant is wrong.
      {{},
       R"({"start": {"at": "2026-12-16T15:00:00Z", "content-state": {}}, "pushes": [{"receivedAt": "2026-12-16T15:30:00Z",
         "payload": {"aps": {}}}, {"receivedAt": "half past", "payload": {"aps": {}}}]})",
       65,
       "error: /pushes/1: \"receivedAt\""},
      {{},
       R"({"start": {"at": "2026-12-16T15:00:00Z", "content-state": {"startedAt": 1}}})",
       0,
       "\"endsAt\" is missing"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"timeline",
                                  c.input.empty() ? example("scenario-ends-cleanly.json") : file("s.json", c.input)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing_support::CliRun r = testing_support::runCli(args);
    if (c.status == 0) {
      EXPECT_NE(r.status, 64) << c.message;
    } else {
      EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    }
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }

  // More events than a timeline draws, with nothing asked on the command
  // line: the data's doing (65), with a way out.
  Json many = Json::parse(R"({"start": {"at": "2026-12-16T15:00:00Z", "content-state": {"startedAt": 819126000,
      "endsAt": 819133200, "perWeekText": "$4.99/week"}}, "pushes": []})");
  for (int i = 1; i <= 2001; ++i) {
    many["pushes"].push_back({{"receivedAt", 819126000 + i},
                              {"payload",
                               {{"aps",
                                 {{"event", "update"},
                                  {"timestamp", 1797433200 + i},
                                  {"content-state", many["start"]["content-state"]}}}}}});
  }
  const testing_support::CliRun r = testing_support::runCli({"timeline", file("many.json", many.dump())});
  EXPECT_EQ(r.status, 65) << r.err.substr(0, 300);
  EXPECT_THAT(r.err, HasSubstr("pick some with --at, or --every"));
}

} // namespace
