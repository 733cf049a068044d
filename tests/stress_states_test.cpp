// The design's stress copy (examples/stress: long German and Finnish, Arabic
// and Hebrew, Thai, Devanagari, Japanese, emoji, blank, no percent sign, a
// start still to come, an offer ended) on every kind of device and in both
// directions: what the findings say of it must hold up to a reader who
// checks their arithmetic.
#include "cli_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using testing_support::runCli;

std::vector<std::string> stressStates() {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(OFFER_EXAMPLES_DIR) + "/stress")) {
    if (entry.path().extension() == ".json") out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every "N pt" of a message, in the order it says them.
std::vector<double> lengthsIn(const std::string& message) {
  static const std::regex length(R"((-?[0-9]+(?:\.[0-9]+)?) pt)");
  std::vector<double> out;
  for (auto it = std::sregex_iterator(message.begin(), message.end(), length); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

// Each length a message gives is rounded to a hundredth.
::testing::AssertionResult addsUp(double left, double right, std::size_t terms, const std::string& message) {
  if (std::abs(left - right) <= 0.006 * static_cast<double>(terms)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << left << " is not " << right << " in: " << message;
}

// A message about room that is short names its lengths; whoever reads it can
// add them up and get the total it gives.
void expectFiguresAddUp(const Json& finding) {
  const std::string code = finding["code"], message = finding["message"];
  const std::vector<double> n = lengthsIn(message);
  const bool cutForm = message.find(" cut on the ") != std::string::npos;
  if (code == "layout.overflowWidth" && cutForm) {
    ASSERT_GE(n.size(), 3u) << message;
    const bool bothSides = message.find(" on the left and ") != std::string::npos;
    const bool free = message.find(" left free ") != std::string::npos;
    // What it draws = the room + what is cut − what is left free.
    if (bothSides) {
      ASSERT_EQ(n.size(), 4u) << message;
      EXPECT_TRUE(addsUp(n[0], n[1] + n[2] + n[3], 4, message));
    } else {
      ASSERT_EQ(n.size(), free ? 4u : 3u) << message;
      EXPECT_TRUE(addsUp(n[0], n[1] + n[2] - (free ? n[3] : 0), n.size(), message));
    }
    const Json& f = finding["figures"];
    EXPECT_TRUE(addsUp(f["width"],
                       f["available"].get<double>() + f["cutLeft"].get<double>() + f["cutRight"].get<double>() -
                           f.value("leftFree", 0.0) - f.value("rightFree", 0.0),
                       1, message));
  } else if (code == "layout.overflowWidth") {
    // "content is W wide, O over the G it is given: … only M is left"
    ASSERT_EQ(n.size(), 4u) << message;
    EXPECT_TRUE(addsUp(n[0], n[2] + n[1], 3, message));
  } else if (code == "layout.overflowHeight") {
    ASSERT_EQ(n.size(), 3u) << message;
    EXPECT_TRUE(addsUp(n[0], n[2] + n[1], 3, message));
  } else if (code == "island.grows") {
    const Json& f = finding["figures"];
    if (message.find("to its widest") != std::string::npos) {
      // "grows G …, to its widest (W, a side of S), short of … (C and its M of margins; default D)"
      ASSERT_EQ(n.size(), 6u) << message;
      EXPECT_TRUE(addsUp(n[0], n[2] - n[5], 3, message));
      EXPECT_GT(n[3] + n[4], n[2]) << message;
    } else {
      // "grows G … (C and its M of margins; default D)"
      ASSERT_EQ(n.size(), 4u) << message;
      EXPECT_TRUE(addsUp(n[0], n[1] + n[2] - n[3], 4, message));
    }
    EXPECT_TRUE(addsUp(f["growth"], f["side"].get<double>() - f["defaultSide"].get<double>(), 1, message));
  }
}

class OverflowMessages : public testing_support::ScratchDirTest {};

TEST_F(OverflowMessages, TheirLengthsAddUpOnEveryDeviceAndInBothDirections) {
  std::size_t checked = 0;
  for (const std::string& state : stressStates()) {
    for (const char* device : {"iphone-15-pro", "iphone-15-pro-max", "iphone-se", "ipad-11"}) {
      for (const char* direction : {"ltr", "rtl"}) {
        const auto run =
            runCli({"render", state, "--now", "2026-12-16T15:05:00Z", "--device", device, "--layout-direction",
                    direction, "--surfaces", "all", "--json", "--scale", "1", "--out", dir.string()});
        ASSERT_NE(run.out, "") << state << " " << run.err;
        const Json out = Json::parse(run.out);
        for (const Json& d : out["diagnostics"]) {
          const std::string code = d["code"];
          if (code != "layout.overflowWidth" && code != "layout.overflowHeight" && code != "island.grows") continue;
          SCOPED_TRACE(state + " on " + device + " " + direction);
          expectFiguresAddUp(d);
          ++checked;
        }
      }
    }
  }
  // Long German and Finnish overflow the expanded island and the cards; the
  // Finnish grows the compact island to its widest.
  EXPECT_GE(checked, 20u);
}

} // namespace

namespace {

// The lock screen's percent pill as laid out: the height of its text's line.
double pillLineHeight(const Json& rendered) {
  for (const Json& e : rendered["accessibility"]["lockScreen"]) {
    if (e["kind"] == "text") return e["frame"]["height"].get<double>();
  }
  return -1;
}

class PreferredLanguages : public testing_support::ScratchDirTest {
protected:
  Json render(const std::string& state, std::vector<std::string> more) {
    std::vector<std::string> args{"render",    std::string(OFFER_EXAMPLES_DIR) + "/stress/" + state,
                                  "--now",     "2026-12-16T15:05:00Z",
                                  "--json",    "--scale",
                                  "1",         "--out",
                                  dir.string()};
    args.insert(args.end(), more.begin(), more.end());
    const auto run = runCli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return Json::parse(run.out);
  }
};

// From 17.0 a preferred language written in a script with taller glyphs
// makes every line taller, whatever script the line is in; before 17.0, and
// for languages whose scripts sit in a Latin line, lines keep the system
// font's height.
TEST_F(PreferredLanguages, SetTheLineHeightsByTheDocumentedRule) {
  const double latin = pillLineHeight(render("hundred.json", {}));
  const double thaiAlone = pillLineHeight(render("th.json", {}));
  // One line of the system font's stand-in, in every script, today.
  EXPECT_NEAR(thaiAlone, latin, 0.01);
  struct Case {
    const char* state;
    const char* languages;
    const char* version;
    bool taller;
  };
  const Case cases[] = {
      {"th.json", "en,th", "17.0", true},
      {"hundred.json", "en,th", "17.0", true},
      {"th.json", "th", "18.0", true},
      {"hundred.json", "en,ar", "17.0", true},
      {"hundred.json", "en,hi", "18.0", true},
      {"hundred.json", "en,my", "18.0", true},
      {"th.json", "en,th", "16.4", false},
      {"hundred.json", "en,he", "18.0", false},
      {"hundred.json", "en,ja,ru", "18.0", false},
      {"hundred.json", "en,ar-Latn", "18.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.languages + " on " + c.version);
    const Json out = render(c.state, {"--languages", c.languages, "--system-version", c.version});
    const double height = pillLineHeight(out);
    if (c.taller) {
      EXPECT_GT(height, latin + 2);
    } else {
      EXPECT_NEAR(height, latin, 0.01);
    }
    // Said whenever a tall script is among the languages, and whether it applies.
    bool noted = false;
    for (const Json& d : out["diagnostics"]) {
      if (d["code"] == "text.tallLines") {
        noted = true;
        EXPECT_EQ(d["figures"]["applies"], c.taller);
      }
    }
    const std::string languages = c.languages;
    const bool tallNamed = languages.find("th") != std::string::npos || languages.find("ar") != std::string::npos ||
                           languages.find("hi") != std::string::npos || languages.find("my") != std::string::npos;
    EXPECT_EQ(noted, tallNamed && languages.find("Latn") == std::string::npos);
  }
}

// English alone is today's phone: every picture the same to the byte.
TEST_F(PreferredLanguages, EnglishAloneLeavesEveryPictureAsItWas) {
  const auto pictures = [&](std::vector<std::string> more) {
    std::filesystem::remove_all(dir);
    std::vector<std::string> args{"render",     std::string(OFFER_EXAMPLES_DIR) + "/stress/th.json",
                                  "--now",      "2026-12-16T15:05:00Z",
                                  "--surfaces", "all",
                                  "--context",  "--scale",
                                  "1",          "--out",
                                  dir.string()};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_EQ(runCli(args).status, 0);
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      files[entry.path().filename().string()] = read(entry.path().filename().string());
    return files;
  };
  const auto before = pictures({});
  EXPECT_GE(before.size(), 10u);
  EXPECT_EQ(pictures({"--languages", "en"}), before);
  EXPECT_EQ(pictures({"--languages", "en-GB,fr,de"}), before);
  EXPECT_NE(pictures({"--languages", "en,th"}), before);
}

TEST_F(PreferredLanguages, AreReadAsLanguageTagsEveryWayIn) {
  for (const std::string& bad : std::vector<std::string>{"e", "english!", "en,,", "12", std::string(40, 'a')}) {
    const auto run = runCli({"check", "--languages", bad});
    if (bad == "en,,") {
      EXPECT_NE(run.status, 64) << bad; // a stray comma is no language, and no harm
      continue;
    }
    EXPECT_EQ(run.status, 64) << bad;
    EXPECT_THAT(run.err, ::testing::HasSubstr("--languages")) << bad;
  }
  // A scenario's own, under the command line's.
  Json scenario = Json::parse(testing_support::exampleText("scenario-ends-cleanly.json"));
  scenario["systemVersion"] = "18.0";
  scenario["languages"] = "en,th";
  const std::string path = file("s.json", scenario.dump());
  const auto own = runCli({"timeline", path, "--at", "2026-12-16T15:05:00Z", "--json"});
  EXPECT_THAT(own.out, ::testing::HasSubstr("text.tallLines"));
  const auto over = runCli({"timeline", path, "--at", "2026-12-16T15:05:00Z", "--json", "--languages", "en"});
  EXPECT_THAT(over.out, ::testing::Not(::testing::HasSubstr("text.tallLines")));
  scenario["languages"] = "not a tag";
  EXPECT_EQ(runCli({"timeline", file("bad.json", scenario.dump()), "--json"}).status, 65);
}

} // namespace
