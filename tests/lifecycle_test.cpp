// The activity's life as a pure function of events, with the fixed-advance
// measurer: which pushes apply, when the activity ends and leaves, when the
// views are rebuilt, and what the phone shows in between. No font, no file.
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/raster.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/timeline_render.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using simulator::ActivityStatus;
using simulator::Json;
using ::testing::HasSubstr;

// Instants as UNIX seconds; the offer runs 15:00 to 17:00 on 2026-12-16.
constexpr double t1500 = 1797433200, t1600 = t1500 + 3600, t1700 = t1500 + 7200;
const sys::Date today = sys::Date::fromUnix(t1500);

std::string iso(double unix) { return sys::Date::fromUnix(unix).iso8601(); }

Json offerState(const std::string& percent = "50% OFF", double endsAtUnix = t1700) {
  return Json{{"startedAt", sys::Date::fromUnix(t1500).timeIntervalSinceReferenceDate()},
              {"endsAt", sys::Date::fromUnix(endsAtUnix).timeIntervalSinceReferenceDate()},
              {"perWeekText", "$4.99/week"},
              {"percentOffText", percent}};
}

Json push(double receivedAt, Json aps) {
  return Json{{"receivedAt", iso(receivedAt)}, {"payload", Json{{"aps", std::move(aps)}}}};
}
Json update(double at, double timestamp, Json content, std::optional<double> staleDate = std::nullopt) {
  Json aps{{"event", "update"}, {"timestamp", timestamp}, {"content-state", std::move(content)}};
  if (staleDate) aps["stale-date"] = *staleDate;
  return push(at, aps);
}
Json endPush(double at, double timestamp, std::optional<Json> content = std::nullopt,
             std::optional<double> dismissal = std::nullopt) {
  Json aps{{"event", "end"}, {"timestamp", timestamp}};
  if (content) aps["content-state"] = *content;
  if (dismissal) aps["dismissal-date"] = *dismissal;
  return push(at, aps);
}
Json localStart(std::optional<double> staleDate = std::nullopt, Json content = offerState()) {
  Json start{{"at", iso(t1500)}, {"content-state", std::move(content)}};
  if (staleDate) start["stale-date"] = *staleDate;
  return start;
}

struct Played {
  simulator::Timeline timeline;
  simulator::LifecycleContext context;
  std::vector<std::string> codes;
};

Played play(const Json& scenarioJson) {
  const simulator::ScenarioReading reading =
      simulator::readScenario(scenarioJson, today, testing_support::offerWidget());
  // Not a failure that lets the test go on to read past it.
  if (!reading.scenario) {
    ADD_FAILURE() << simulator::toJson(reading.diagnostics).dump(1);
    return Played{};
  }
  const simulator::LifecycleContext context{
      reading.scenario->systemVersion.value_or(sys::SystemVersion::defaultVersion)};
  Played p{simulator::runTimeline(*reading.scenario, context), context, {}};
  for (const auto& d : reading.diagnostics)
    p.codes.emplace_back(d.code.id());
  for (const auto& d : p.timeline.diagnostics)
    p.codes.emplace_back(d.code.id());
  return p;
}

// One line per event, as the event log says it: "15:00:00 start (by the app) applied rebuilt".
std::vector<std::string> log(const simulator::Timeline& timeline) {
  std::vector<std::string> out;
  for (const auto& e : timeline.events) {
    out.push_back(e.at.iso8601().substr(11, 8) + " " + e.what + (e.applied ? " applied" : " ignored") +
                  (e.rebuilt ? " rebuilt" : ""));
  }
  return out;
}

TEST(Lifecycle, FollowsTheDevicesRulesForEverySequence) {
  struct Case {
    const char* name;
    Json scenario;
    std::vector<std::string> log;
    std::vector<std::string> codes; // each must be among the findings
    std::vector<std::string> notCodes = {};
  };
  const Case cases[] = {
      {"an older timestamp is ignored",
       Json{{"start", localStart()},
            {"pushes",
             {update(t1500 + 600, t1500 + 600, offerState("40% OFF")),
              update(t1500 + 900, t1500 + 300, offerState("30% OFF")), endPush(t1700, t1700, std::nullopt, t1700)}}},
       {"15:00:00 start (by the app) applied rebuilt", "15:10:00 /pushes/0 (update) applied rebuilt",
        "15:15:00 /pushes/1 (update) ignored", "17:00:00 /pushes/2 (end) applied"},
       {"lifecycle.ignoredPush"}},
      {"an update after the end is ignored",
       Json{{"start", localStart()},
            {"pushes",
             {endPush(t1600, t1600, std::nullopt, t1700), update(t1600 + 60, t1600 + 60, offerState("10% OFF"))}}},
       {"15:00:00 start (by the app) applied rebuilt", "16:00:00 /pushes/0 (end) applied rebuilt",
        "16:01:00 /pushes/1 (update) ignored", "17:00:00 dismissal applied"},
       {"lifecycle.ignoredPush", "lifecycle.lingers"}},
      {"a dismissal-date at the end removes it at once",
       Json{{"start", localStart()}, {"pushes", {endPush(t1700, t1700, std::nullopt, t1600)}}},
       {"15:00:00 start (by the app) applied rebuilt", "17:00:00 /pushes/0 (end) applied"},
       {"lifecycle.lingers"}},
      {"without a dismissal-date it stays 4 hours",
       Json{{"start", localStart()}, {"pushes", {endPush(t1700, t1700)}}},
       {"15:00:00 start (by the app) applied rebuilt", "17:00:00 /pushes/0 (end) applied rebuilt",
        "21:00:00 dismissal applied"},
       {"lifecycle.lingers"},
       {"lifecycle.liveAfterEnd"}},
      {"a stale date marks it stale and rebuilds; a later update without one clears it",
       Json{{"start", localStart(t1600)},
            {"pushes",
             {update(t1600 + 600, t1600 + 600, offerState("40% OFF")),
              endPush(t1700, t1700, std::nullopt, t1700 + 60)}}},
       {"15:00:00 start (by the app) applied rebuilt", "16:00:00 stale date passes applied rebuilt",
        "16:10:00 /pushes/0 (update) applied rebuilt", "17:00:00 /pushes/1 (end) applied rebuilt",
        "17:01:00 dismissal applied"},
       // Marked stale an hour before the offer ends: shown as ended for the ten minutes until the update.
       {"lifecycle.endedWhileRunning"}},
      {"a stale date before the end with no update in time",
       Json{{"start", localStart(t1600)}, {"pushes", {endPush(t1700, t1700, std::nullopt, t1700 + 60)}}},
       {"15:00:00 start (by the app) applied rebuilt", "16:00:00 stale date passes applied rebuilt",
        "17:00:00 /pushes/0 (end) applied rebuilt", "17:01:00 dismissal applied"},
       {"lifecycle.endedWhileRunning"}},
      {"a push the push service refuses never arrives",
       Json{{"start", localStart()},
            {"pushes",
             {update(t1600, t1600, offerState(std::string(5000, 'x'))), endPush(t1700, t1700, std::nullopt, t1700)}}},
       {"15:00:00 start (by the app) applied rebuilt", "16:00:00 /pushes/0 (update) ignored",
        "17:00:00 /pushes/1 (end) applied"},
       {"payload.tooLarge", "lifecycle.ignoredPush"}},
      {"an update's stale date replaces the last one",
       Json{{"start", localStart(t1600)}, {"pushes", {update(t1500 + 600, t1500 + 600, offerState(), t1700)}}},
       {"15:00:00 start (by the app) applied rebuilt", "15:10:00 /pushes/0 (update) applied rebuilt",
        "17:00:00 stale date passes applied rebuilt", "23:00:00 system end (8 h after the start) applied rebuilt",
        "03:00:00 dismissal applied"},
       {"lifecycle.lingers"},
       {"lifecycle.liveAfterEnd", "lifecycle.endedWhileRunning"}},
      {"the system ends it after 8 hours and removes it 4 hours later",
       Json{{"start", localStart(std::nullopt, offerState("50% OFF", t1500 + 10 * 3600))}},
       {"15:00:00 start (by the app) applied rebuilt", "23:00:00 system end (8 h after the start) applied rebuilt",
        "03:00:00 dismissal applied"},
       {"lifecycle.systemEndsFirst", "lifecycle.lingers"}},
      {"a push start below 17.2 is refused",
       Json{{"systemVersion", "17.0"},
            {"start", push(t1500, Json{{"event", "start"},
                                       {"timestamp", t1500},
                                       {"content-state", offerState()},
                                       {"attributes-type", "OfferActivityAttributes"},
                                       {"attributes", Json::object()},
                                       {"alert", {{"title", "t"}, {"body", "b"}}}})},
            {"pushes", {update(t1600, t1600, offerState("40% OFF"))}}},
       {"15:00:00 /start (start) ignored", "16:00:00 /pushes/0 (update) ignored"},
       {"payload.unsupportedEvent", "lifecycle.ignoredPush"}},
      {"a push start from 17.2 starts it",
       Json{{"systemVersion", "17.2"},
            {"start", push(t1500, Json{{"event", "start"},
                                       {"timestamp", t1500},
                                       {"content-state", offerState()},
                                       {"attributes-type", "OfferActivityAttributes"},
                                       {"attributes", Json::object()},
                                       {"alert", {{"title", "t"}, {"body", "b"}}},
                                       {"stale-date", t1700}})},
            {"pushes", {endPush(t1700, t1700, std::nullopt, t1700 + 60)}}},
       {"15:00:00 /start (start) applied rebuilt", "17:00:00 stale date passes applied rebuilt",
        "17:00:00 /pushes/0 (end) applied rebuilt", "17:01:00 dismissal applied"},
       {},
       {"lifecycle.ignoredPush", "lifecycle.liveAfterEnd"}},
      {"the views outlive the offer's end",
       Json{{"start", localStart()}, {"pushes", {endPush(t1700 + 1800, t1700 + 1800)}}},
       {"15:00:00 start (by the app) applied rebuilt", "17:30:00 /pushes/0 (end) applied rebuilt",
        "21:30:00 dismissal applied"},
       {"lifecycle.liveAfterEnd"}},
  };
  for (const Case& c : cases) {
    const Played p = play(c.scenario);
    EXPECT_EQ(log(p.timeline), c.log) << c.name;
    for (const std::string& code : c.codes)
      EXPECT_THAT(p.codes, ::testing::Contains(code)) << c.name;
    for (const std::string& code : c.notCodes)
      EXPECT_THAT(p.codes, ::testing::Not(::testing::Contains(code))) << c.name;
  }
}

// A frame of the contact sheet names what was dropped since the frame before it.
TEST(Lifecycle, IgnoredPushesAreNamedBetweenTwoFrames) {
  const Played p = play(Json{{"start", localStart()},
                             {"pushes",
                              {update(t1500 + 600, t1500 + 600, offerState("40% OFF")),
                               update(t1500 + 900, t1500 + 300, offerState("30% OFF"))}}});
  const auto at = [](double unix) { return sys::Date::fromUnix(unix); };
  EXPECT_THAT(simulator::ignoredPushes(p.timeline, std::nullopt, at(t1500 + 900)),
              ::testing::ElementsAre("ignored: /pushes/1 (update)"));
  EXPECT_THAT(simulator::ignoredPushes(p.timeline, at(t1500 + 600), at(t1500 + 899)), ::testing::IsEmpty());
  EXPECT_THAT(simulator::ignoredPushes(p.timeline, at(t1500 + 900), at(t1700)), ::testing::IsEmpty());
}

// How long an ended activity stays is said of the end that ends it: one a
// push sends, or the system's own at its limit, which nobody sent.
TEST(Lifecycle, TheNoteOnHowLongItStaysNamesTheEndItFollows) {
  const auto lingers = [](const Played& p) {
    for (const auto& d : p.timeline.diagnostics) {
      if (d.code.id() == "lifecycle.lingers") return d.message;
    }
    return std::string();
  };
  EXPECT_THAT(lingers(play(Json{{"start", localStart()}})),
              ::testing::StartsWith("the system ends the activity at 2026-12-16T23:00:00Z, 8 h after it started, and "
                                    "the ended activity stays on the lock screen for 4 h"));
  EXPECT_THAT(lingers(play(Json{{"start", localStart()}, {"pushes", {endPush(t1600, t1600)}}})),
              ::testing::StartsWith("the ended activity stays on the lock screen for 4 h"));
}

TEST(Lifecycle, EndKeepsTheLastContentOrAppliesItsOwnFirst) {
  for (const auto& [content, shown] :
       {std::pair{std::optional<Json>{}, "40% OFF"}, std::pair{std::optional(offerState("20% OFF")), "20% OFF"}}) {
    const Played p =
        play(Json{{"start", localStart()},
                  {"pushes", {update(t1600, t1600, offerState("40% OFF")), endPush(t1600 + 60, t1600 + 60, content)}}});
    const auto a = simulator::activityAt(p.timeline, sys::Date::fromUnix(t1600 + 120));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, ActivityStatus::ended);
    EXPECT_EQ(a->contentState["percentOffText"], shown);
  }
}

// Invariants over every event of every sequence above are checked where the
// fuzzer drives the model; here, what the frames show, on the fake measurer.
class Frames {
public:
  explicit Frames(const Played& p) : played_(p) {
    static const ui::FixedAdvanceTextMeasurer measurer;
    options_.systemVersion = p.context.systemVersion;
    options_.measurer = &measurer;
  }
  simulator::Shown frameAt(sys::Date at) {
    options_.at = at;
    return simulator::showFrame(played_.timeline, options_, views_);
  }

private:
  const Played& played_;
  simulator::ShowOptions options_;
  simulator::BuiltViews views_;
};
Frames frames(const Played& p) { return Frames(p); }

TEST(TimelineFrames, ShowTheLiveHeadlineAfterTheEndUntilARebuild) {
  const Played bad = play(Json{{"start", localStart()}, {"pushes", {endPush(t1700 + 1800, t1700 + 1800)}}});
  auto badFrames = frames(bad);
  const simulator::Shown late = badFrames.frameAt(sys::Date::fromUnix(t1700 + 1));
  ASSERT_TRUE(late.presentations.at(simulator::Presentation::lockScreen));
  const auto& lock = *late.presentations.at(simulator::Presentation::lockScreen);
  EXPECT_THAT(lock.texts, ::testing::Contains("Your 3D studio is almost ready"));
  EXPECT_THAT(lock.texts, ::testing::Contains("0:00"));
  EXPECT_EQ(lock.progress, 0.0);
  EXPECT_EQ(late.displayFlag, false);
  EXPECT_TRUE(late.presentations.at(simulator::Presentation::compactTrailing)) << "still active: the island shows too";

  const Played good =
      play(Json{{"start", localStart(t1700)}, {"pushes", {endPush(t1700, t1700, std::nullopt, t1700 + 3600)}}});
  auto goodFrames = frames(good);
  const simulator::Shown after = goodFrames.frameAt(sys::Date::fromUnix(t1700 + 1));
  const auto& ended = *after.presentations.at(simulator::Presentation::lockScreen);
  EXPECT_THAT(ended.texts, ::testing::Contains("Offer ended"));
  EXPECT_EQ(ended.progress, std::nullopt) << "the ended form has no bar";
  EXPECT_EQ(after.activity, ActivityStatus::ended);
  for (auto p : {simulator::Presentation::expanded, simulator::Presentation::compactLeading,
                 simulator::Presentation::compactTrailing, simulator::Presentation::minimal}) {
    EXPECT_FALSE(after.presentations.at(p)) << "an ended activity leaves the island";
  }
  const simulator::Shown gone = goodFrames.frameAt(sys::Date::fromUnix(t1700 + 3600));
  EXPECT_EQ(gone.activity, ActivityStatus::dismissed);
  EXPECT_FALSE(gone.builtAt);
  EXPECT_FALSE(gone.presentations.at(simulator::Presentation::lockScreen));
}

TEST(TimelineFrames, DefaultInstantsBracketTheEndAndTheDismissal) {
  // The live headline shows over 0:00 from 17:00 to 17:30: a frame in that window's middle too.
  const Played p = play(
      Json{{"start", localStart()}, {"pushes", {endPush(t1700 + 1800, t1700 + 1800, std::nullopt, t1700 + 3600)}}});
  std::vector<std::string> instants;
  for (sys::Date d : simulator::defaultInstants(p.timeline))
    instants.push_back(d.iso8601().substr(11, 8));
  EXPECT_EQ(instants, (std::vector<std::string>{"15:00:00", "16:59:59", "17:00:01", "17:15:00", "17:30:00", "17:59:59",
                                                "18:00:00"}));
}

// A row of the contact sheet says why each empty cell is empty, and which warnings cover it.
TEST(TimelineFrames, SheetRowsSayWhyACellIsEmptyAndWhichWarningsCoverThem) {
  const Played p = play(
      Json{{"start", localStart()}, {"pushes", {endPush(t1700 + 1800, t1700 + 1800, std::nullopt, t1700 + 3600)}}});
  static const ui::FixedAdvanceTextMeasurer fixed;
  simulator::ShowOptions options;
  options.measurer = &fixed;
  simulator::BuiltViews views;
  struct Case {
    double at;
    std::string islandWhy; // why the island's cells are empty; empty: drawn
    bool liveAfterEnd;
  };
  const Case cases[] = {
      {t1500 + 600, "", false},
      {t1700 + 900, "", true},
      {t1700 + 1900, "removed from the island at the end", false},
      {t1700 + 3700, "dismissed", false},
  };
  for (const Case& c : cases) {
    options.at = sys::Date::fromUnix(c.at);
    const simulator::Shown shown = simulator::showFrame(p.timeline, options, views);
    const simulator::SheetRow row =
        simulator::sheetRowOf(shown, simulator::coveringAt(p.timeline.diagnostics, shown.at));
    std::string why;
    for (const auto& [picture, reason] : row.absent) {
      if (picture->slug == std::string_view("minimal")) why = reason;
    }
    EXPECT_EQ(why, c.islandWhy) << iso(c.at);
    const bool marked =
        std::find(row.findings.begin(), row.findings.end(), "lifecycle.liveAfterEnd") != row.findings.end();
    EXPECT_EQ(marked, c.liveAfterEnd) << iso(c.at);
  }
}

// However wide the columns and tall the rows, every page of the contact
// sheet is a picture a PNG may be, split by rows, by columns or both, and
// every frame's file is written from it.
TEST(ContactSheetPages, EachPageIsAPictureAPngMayBeAndEveryFrameIsWritten) {
  const auto measurer = ui::makeSystemTextMeasurer(); // the sheet's labels are drawn
  const simulator::StageSettings settings{*simulator::findDeviceProfile("iphone-15-pro"), measurer.get(), {}};
  std::vector<const simulator::PictureInfo*> all = simulator::allPictures();
  const std::vector<const simulator::PictureInfo*> three(all.begin(), all.begin() + 3);
  for (const simulator::PictureInfo* surface : simulator::surfacePictures())
    all.push_back(surface);
  struct Case {
    const char* what;
    double scale;
    std::vector<const simulator::PictureInfo*> columns;
    std::vector<double> heights; // each row's pictures, in turn
    std::size_t rows;
    bool byRows, byColumns;
  };
  const Case cases[] = {
      {"a few rows of three columns", 2, three, {160}, 3, false, false},
      {"one row of everything at 3x", 3, all, {630}, 1, false, true},
      {"rows of everything at 3x", 3, all, {393, 630}, 3, true, true},
      {"many rows of everything at 1x", 1, all, {160}, 40, true, false},
      // Short rows first: the band after them splits for the tall one.
      {"short rows, then tall ones", 3, all, {20, 20, 630}, 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> files;
    // Each page comes just after its frames: which instants and pictures it shows.
    std::set<std::string> instants, pictures;
    bool byRows = false, byColumns = false;
    {
      simulator::TimelineDrawer drawer({.format = ui::ImageFormat::png, .scale = c.scale, .columns = c.columns},
                                       settings, [&](simulator::Artifact a) {
                                         if (a.name.starts_with("contact-sheet")) {
                                           byRows = byRows || instants.size() < c.rows;
                                           byColumns = byColumns || pictures.size() < c.columns.size();
                                           instants.clear(), pictures.clear();
                                         } else {
                                           instants.insert(a.name.substr(0, a.name.find("Z-")));
                                           pictures.insert(std::string(a.picture->slug));
                                         }
                                         EXPECT_TRUE(files.emplace(a.name, std::move(a.bytes)).second) << a.name;
                                       });
      for (std::size_t r = 0; r < c.rows; ++r) {
        simulator::SheetRow row;
        row.at = sys::Date::fromUnix(t1500 + 60.0 * static_cast<double>(r));
        row.label = {"row " + std::to_string(r)};
        for (const simulator::PictureInfo* picture : c.columns) {
          // Only its size counts here: what the page makes room for.
          auto stage = std::make_shared<simulator::Stage>();
          stage->size = {simulator::pictureWidth(*picture, settings), c.heights[r % c.heights.size()]};
          row.stages.emplace_back(picture, std::move(stage));
        }
        drawer.add(row);
      }
      drawer.finish();
    }
    std::vector<ui::PngSize> pages;
    std::size_t frames = 0;
    for (const auto& [name, bytes] : files) {
      const auto size = ui::pngSize(bytes);
      ASSERT_TRUE(size) << name;
      if (name.starts_with("contact-sheet")) {
        EXPECT_LE(size->width * size->height, ui::maxPicturePixels) << name;
        EXPECT_LE(std::max(size->width, size->height), 32767) << name;
        pages.push_back(*size);
      } else {
        ++frames;
      }
    }
    EXPECT_EQ(frames, c.rows * c.columns.size()) << "every frame's picture, once";
    ASSERT_FALSE(pages.empty());
    if (pages.size() == 1) {
      EXPECT_TRUE(files.contains("contact-sheet.png"));
    } else {
      for (std::size_t i = 1; i <= pages.size(); ++i)
        EXPECT_TRUE(files.contains("contact-sheet-" + std::to_string(i) + ".png")) << i;
    }
    EXPECT_EQ(byRows, c.byRows);
    EXPECT_EQ(byColumns, c.byColumns);
  }
}

} // namespace
