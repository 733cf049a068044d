// The timeline command end to end: its JSON for the two bundled scenarios,
// its files, and its options.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::system::Json;
using ::testing::Contains;
using ::testing::HasSubstr;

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
  const testing_support::CliRun r = testing_support::runCli({"timeline", example("scenario-live-after-end.json"), "--json"});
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
  for (const Json& d : out["diagnostics"]) warned = warned || d["code"] == "lifecycle.liveAfterEnd";
  EXPECT_TRUE(warned);
  EXPECT_THAT(r.err, HasSubstr("warning: the offer ends at 2026-12-16T17:00:00Z"));
  EXPECT_EQ(testing_support::runCli({"timeline", example("scenario-live-after-end.json"), "--strict"}).status, 1);
}

TEST_F(TimelineCommand, TheGoodScenarioEndsCleanly) {
  const testing_support::CliRun r = testing_support::runCli({"timeline", example("scenario-ends-cleanly.json"), "--json", "--strict"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json out = Json::parse(r.out);
  const Json* frame = frameAt(out, "2026-12-16T17:00:01Z");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["activity"], "ended");
  EXPECT_THAT((*frame)["presentations"]["lockScreen"]["texts"].get<std::vector<std::string>>(), Contains("Offer ended"));
  EXPECT_TRUE((*frame)["presentations"]["lockScreen"]["progress"].is_null());
  for (const Json& f : out["frames"]) {
    if (f["activity"] == "active") continue;
    for (const char* p : {"expanded", "compactLeading", "compactTrailing", "minimal"}) {
      EXPECT_TRUE(f["presentations"][p].is_null()) << f["at"] << " " << p;
    }
  }
  for (const char* key : {"at", "event", "applied", "reason", "rebuilt", "activity"}) {
    EXPECT_TRUE(out["events"][0].contains(key)) << key;
  }
}

TEST_F(TimelineCommand, WritesAContactSheetAndOneFilePerFrame) {
  const testing_support::CliRun r = testing_support::runCli(
      {"timeline", example("scenario-ends-cleanly.json"), "--at", "2026-12-16T15:30:00Z", "--at", "2026-12-16T17:30:00Z",
       "--scale", "1", "--out", dir.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "contact-sheet.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "2026-12-16T153000Z-compact.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "2026-12-16T173000Z-lock-screen.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "2026-12-16T173000Z-compact.png")) << "no island once ended";
  EXPECT_THAT(r.out, HasSubstr("2026-12-16T17:00:00Z  push 2 (end): applied"));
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
      {{"--at", "2026-12-16T15:30:00"}, "", 64, "has no time zone"},
      {{}, R"({"pushes": []})", 65, "\"start\" is missing"},
      {{}, R"({"start": {"at": 1797433200, "content-state": {}}})", 65, "reads as UNIX seconds"},
      {{}, "[1, 2]", 65, "a scenario must be a dictionary"},
      {{}, R"({"start": {"at": "2026-12-16T15:00:00Z", "content-state": {"startedAt": 1}}})", 0, "keyNotFound"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"timeline", c.input.empty() ? example("scenario-ends-cleanly.json") : file("s.json", c.input)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing_support::CliRun r = testing_support::runCli(args);
    if (c.status == 0) {
      EXPECT_NE(r.status, 64) << c.message;
    } else {
      EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    }
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

} // namespace
