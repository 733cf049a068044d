// `compare`, and `render --compare` / `timeline --compare`, end to end: how
// folders pair up, what each kind of failure says, the diff pictures and the
// exit status a CI job acts on.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/raster.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ui = platform::toolkit;
using platform::system::Json;
using ::testing::HasSubstr;
using testing_support::runCli;

std::string picture(std::uint32_t colour, int width = 8, int height = 8) {
  return ui::encodePng(
      ui::Raster{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), colour)});
}

// A PNG file's signature and header, declaring 16000 × 16000 RGBA pixels,
// and a few bytes of data that could never fill them.
std::string hugeHeader() {
  const unsigned char bytes[] = {0x89, 'P',  'N',  'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                                 0,    0x3E, 0x80, 0,   0,    0x3E, 0x80, 8,    6, 0, 0, 0,  0,   0,   0,   0};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class CompareCommand : public testing_support::ScratchDirTest {
protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    fs::create_directories(dir / "expected");
    fs::create_directories(dir / "actual");
  }
  void put(const std::string& side, const std::string& name, const std::string& bytes) {
    file(side + "/" + name, bytes);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string example = std::string(OFFER_EXAMPLES_DIR) + "/offer-state.json";
};

TEST_F(CompareCommand, PairsFoldersByNameAndReportsEachKindOfFailure) {
  const std::string grey = picture(0xff808080u);
  put("expected", "same.png", grey);
  put("actual", "same.png", picture(0xff828282u)); // within the noise
  put("expected", "changed.png", grey);
  put("actual", "changed.png", picture(0xffff0000u));
  put("expected", "resized.png", grey);
  put("actual", "resized.png", picture(0xff808080u, 8, 9));
  put("expected", "gone.png", grey);
  put("actual", "new.png", grey);
  put("actual", "notes.txt", "not a picture, not compared");
  // 30-odd bytes that declare 16000 × 16000 pixels: measured, never decoded.
  put("expected", "huge.png", hugeHeader());
  put("actual", "huge.png", hugeHeader());
  put("expected", "text.png", "not a picture");
  put("actual", "text.png", grey);
  // A link to itself: one pair that cannot be read, not the end of the run.
  fs::create_symlink("loop.png", dir / "expected/loop.png");
  put("actual", "loop.png", grey);

  const auto r = runCli({"compare", path("expected"), path("actual"), "--out", path("diffs")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.out, HasSubstr("holds  same.png  0.00 % of pixels differ, worst channel 2"));
  EXPECT_THAT(r.out, HasSubstr("fails  changed.png  100.00 % of pixels differ, worst channel 128  diff: " +
                               path("diffs/changed.diff.png")));
  EXPECT_THAT(r.out, HasSubstr("1 of 8 pictures hold"));
  EXPECT_THAT(r.err,
              HasSubstr("error: huge.png: the expected file cannot be compared: it declares 16000 × 16000 pixels, more "
                        "than the 16 megapixels a picture may have"));
  EXPECT_THAT(r.err, HasSubstr("error: text.png: the expected file cannot be compared: it is not a PNG picture"));
  EXPECT_THAT(r.err,
              HasSubstr("error: loop.png: the expected file cannot be compared: it cannot be read (Too many levels of "
                        "symbolic links)"));
  EXPECT_THAT(r.err, HasSubstr("error: resized.png: the picture is 8×9 pixels, the expected one 8×8"));
  EXPECT_THAT(r.err, HasSubstr("error: gone.png: expected, but there is no such picture"));
  EXPECT_THAT(r.err, HasSubstr("error: new.png: there is no expected picture of that name"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("notes.txt")));
  EXPECT_TRUE(fs::exists(dir / "diffs/changed.diff.png"));
  EXPECT_FALSE(fs::exists(dir / "diffs/same.diff.png")) << "only failing pairs get a diff";

  const auto json = runCli({"compare", path("expected"), path("actual"), "--json"});
  EXPECT_EQ(json.status, 1);
  const Json out = Json::parse(json.out);
  EXPECT_EQ(out["holds"], false);
  std::map<std::string, std::string> outcomes;
  for (const Json& p : out["pairs"]) {
    outcomes[p["name"]] = p["holds"] ? "holds" : p["failure"]["code"].get<std::string>();
  }
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{{"changed.png", "compare.differs"},
                                                          {"gone.png", "compare.missing"},
                                                          {"huge.png", "compare.unreadable"},
                                                          {"loop.png", "compare.unreadable"},
                                                          {"text.png", "compare.unreadable"},
                                                          {"new.png", "compare.extra"},
                                                          {"resized.png", "compare.sizeMismatch"},
                                                          {"same.png", "holds"}}));
}

TEST_F(CompareCommand, ComparesFilesAndAFileWithItsNamesakeInAFolder) {
  put("expected", "card.png", picture(0xff808080u));
  put("actual", "card.png", picture(0xff8a8080u));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{path("expected/card.png"), path("actual/card.png")}, 1},
      {{path("expected/card.png"), path("actual/card.png"), "--max-differing", "100"}, 0},
      {{path("expected"), path("actual/card.png"), "--max-differing", "100"}, 0},
      {{path("expected/card.png"), path("actual"), "--tolerance", "9"}, 1},
      {{path("expected/card.png"), path("actual/other.png")}, 66},
      {{path("nowhere"), path("actual")}, 66},
      {{path("expected"), path("actual"), "--tolerance", "256"}, 64},
      {{path("expected"), path("actual"), "--max-differing", "-1"}, 64},
      {{path("expected")}, 64},
      // Two folders without a picture: nothing compared is not a pass.
      {{path("empty-a"), path("empty-b")}, 66},
  };
  std::filesystem::create_directories(path("empty-a"));
  std::filesystem::create_directories(path("empty-b"));
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "compare");
    const auto r = runCli(args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << "\n" << r.err;
  }
  EXPECT_THAT(runCli({"compare", path("empty-a"), path("empty-b")}).err, HasSubstr("nothing to compare"));
}

TEST_F(CompareCommand, RenderComparesWhatItDrawsWithTheGoldensInOneStep) {
  const std::vector<std::string> base{"render", example, "--scale", "1"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return runCli(args);
  };
  const std::string now = "2026-12-16T15:05:00Z";
  ASSERT_EQ(with({"--now", now, "--out", path("goldens")}).status, 0);

  const auto same = with({"--now", now, "--out", path("out"), "--compare", path("goldens")});
  EXPECT_EQ(same.status, 0) << same.err;
  // Four presentations, the headline's other outcome and the overview.
  EXPECT_THAT(same.out, HasSubstr("6 of 6 pictures hold"));

  // An hour later the countdown reads otherwise: the pictures differ, and the diffs go in diff/.
  const auto later =
      with({"--now", "2026-12-16T16:05:00Z", "--out", path("later"), "--compare", path("goldens"), "--json"});
  EXPECT_EQ(later.status, 1) << later.err;
  const Json out = Json::parse(later.out);
  int failing = 0;
  for (const Json& p : out["comparisons"])
    failing += p["holds"] ? 0 : 1;
  EXPECT_GT(failing, 0);
  EXPECT_TRUE(fs::exists(dir / "later/diff/lock-screen.diff.png"));
  // The diffs are apart from the pictures: the folder compares as it was drawn.
  EXPECT_THAT(runCli({"compare", path("goldens"), path("later")}).out, ::testing::Not(HasSubstr("extra")));
  EXPECT_THAT(later.err, HasSubstr("error: lock-screen.png: "));

  const auto one =
      with({"--now", now, "--out", path("one"), "--compare", path("goldens"), "--presentation", "minimal"});
  // One presentation drawn answers for itself only, not for a sheet the goldens do not hold.
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_THAT(one.out, HasSubstr("holds  minimal.png"));
  EXPECT_THAT(one.out, HasSubstr("1 of 1 picture holds"));
  EXPECT_THAT(one.out, ::testing::Not(HasSubstr("lock-screen.png")));
  EXPECT_EQ(with({"--now", now, "--out", path("svg"), "--compare", path("goldens"), "--format", "svg"}).status, 64);
  EXPECT_EQ(with({"--now", now, "--out", path("x"), "--compare", path("nowhere")}).status, 66);
}

// The docs' golden loop, render into the goldens and then compare with
// them, holds for every payload, one that draws nothing included (an end
// push that keeps the last content); and pictures no longer drawn at all
// fail as missing.
TEST_F(CompareCommand, TheGoldenLoopHoldsForEveryPayloadEvenOneThatDrawsNothing) {
  const std::string now = "2026-12-16T17:05:00Z";
  const struct {
    std::string name, payload;
    int pictures;
  } cases[] = {
      {"update", testing_support::exampleText("push-update.json"), 5},
      {"end", R"({"aps": {"event": "end", "timestamp": 1797440400, "dismissal-date": 1797444000}})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string payload = (dir / (c.name + ".json")).string();
    std::ofstream(payload) << c.payload;
    const std::string goldens = path("goldens/" + c.name);
    ASSERT_EQ(runCli({"render", payload, "--now", now, "--scale", "1", "--out", goldens}).status, 0);
    for (int run = 0; run < 2; ++run) {
      const auto again = runCli({"render", payload, "--now", now, "--scale", "1", "--out",
                                 path("out/" + c.name + std::to_string(run)), "--compare", goldens});
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_THAT(again.out, HasSubstr(std::to_string(c.pictures) + " of " + std::to_string(c.pictures)));
    }
  }
  const auto vanished = runCli({"render", (dir / "end.json").string(), "--now", now, "--scale", "1", "--out",
                                path("out/vanished"), "--compare", path("goldens/update")});
  EXPECT_EQ(vanished.status, 1) << vanished.err;
  EXPECT_THAT(vanished.out, HasSubstr("0 of 5 pictures hold"));
}

TEST_F(CompareCommand, TimelineComparesTheSheetAndEveryFrameAndMissesNone) {
  const std::string scenario = std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json";
  ASSERT_EQ(runCli({"timeline", scenario, "--scale", "1", "--out", path("goldens")}).status, 0);
  const auto same = runCli({"timeline", scenario, "--scale", "1", "--compare", path("goldens")});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_THAT(same.out, HasSubstr(" pictures hold"));

  const auto more =
      runCli({"timeline", scenario, "--scale", "1", "--compare", path("goldens"), "--at", "2026-12-16T15:30:00Z"});
  EXPECT_EQ(more.status, 1);
  EXPECT_THAT(more.err, HasSubstr("there is no expected picture of that name"));
  EXPECT_THAT(more.err, HasSubstr("expected, but there is no such picture")) << "the default frames are gone";
}

} // namespace
