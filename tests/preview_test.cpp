// The preview's requests without a socket: refusals with their status and
// finding, frames of a scenario across its life, pictures, and many requests
// at once, each at its own instant.
#include "cli/preview_server.hpp"
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/memory_gate.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "server/preview_server.hpp"
#include "simulator/preview/preview.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sys = platform::system;
using Json = nlohmann::ordered_json;

class PreviewTest : public ::testing::Test {
protected:
  std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  std::shared_ptr<const platform::toolkit::TextMeasurer> measurer = platform::toolkit::makeSystemTextMeasurer();
  simulator::PreviewSettings settings{&widgets.front(), measurer.get(),
                                      *sys::Date::parseISO8601("2026-12-16T15:00:00Z")};

  Json renderJson(Json request) const {
    const simulator::PreviewAnswer reply = simulator::previewRender(settings, request.dump());
    EXPECT_EQ(server::statusOf(reply.outcome), 200) << reply.body;
    EXPECT_EQ(reply.contentType, "application/json");
    return Json::parse(reply.body);
  }
};

struct RefusalCase {
  const char* name;
  std::string body;
  int status;
  std::string code;
  std::optional<std::string> path;
};

TEST_F(PreviewTest, BadRequestsAreRefusedWithAStatusAndAFindingNamingTheirKey) {
  const std::string state = testing_support::exampleText("offer-state.json");
  Json broken = Json::parse(state);
  broken["endsAt"] = "soon";
  const RefusalCase cases[] = {
      {"not JSON", "{\"document\": ", 400, "request.invalidJSON", std::nullopt},
      {"not an object", "[1, 2]", 400, "request.typeMismatch", std::nullopt},
      {"no document", Json{{"at", "2026-12-16T15:05:00Z"}}.dump(), 400, "request.keyNotFound", "/document"},
      {"document a number", Json{{"document", 3}}.dump(), 400, "request.typeMismatch", "/document"},
      {"misspelt key", Json{{"document", state}, {"instant", "2026-12-16T15:05:00Z"}}.dump(), 400, "request.unknownKey",
       "/instant"},
      {"instant without zone", Json{{"document", state}, {"at", "2026-12-16T15:05:00"}}.dump(), 400, "request.instant",
       "/at"},
      {"UNIX time as instant", Json{{"document", state}, {"at", 1797433500}}.dump(), 400, "request.instant", "/at"},
      {"unknown device", Json{{"document", state}, {"device", "Brick 1"}}.dump(), 400, "request.device", "/device"},
      {"bad version", Json{{"document", state}, {"systemVersion", "sixteen"}}.dump(), 400, "request.systemVersion",
       "/systemVersion"},
      {"bad format", Json{{"document", state}, {"format", "gif"}}.dump(), 400, "request.format", "/format"},
      {"bad presentation", Json{{"document", state}, {"format", "png"}, {"presentation", "dock"}}.dump(), 400,
       "request.presentation", "/presentation"},
      {"bad scale", Json{{"document", state}, {"scale", 4}}.dump(), 400, "request.scale", "/scale"},
      {"an unknown layout direction", Json{{"document", state}, {"layoutDirection", "up"}}.dump(), 400,
       "request.layoutDirection", "/layoutDirection"},
      {"a watch of no published size", Json{{"document", state}, {"watch", "43 mm"}}.dump(), 400, "request.watch",
       "/watch"},
      {"an app's name of two lines", Json{{"document", state}, {"appName", "a\nb"}}.dump(), 400, "request.appName",
       "/appName"},
      {"a backdrop not drawn", Json{{"document", state}, {"backdrop", "beach"}}.dump(), 400, "request.backdrop",
       "/backdrop"},
      {"a language that is no tag", Json{{"document", state}, {"languages", "en,thai!"}}.dump(), 400,
       "request.languages", "/languages"},
      {"ignore not a list", Json{{"document", state}, {"ignore", "text.truncated"}}.dump(), 400, "request.typeMismatch",
       "/ignore"},
      {"ignore in no presentation", Json{{"document", state}, {"ignore", {"text.truncated@dock"}}}.dump(), 400,
       "request.ignore", "/ignore/0"},
      {"over 64 KB", Json{{"document", std::string(70 * 1024, ' ') + state}}.dump(), 413, "request.tooLarge",
       std::nullopt},
      {"document not JSON", Json{{"document", "{\"startedAt\": "}}.dump(), 422, "payload.invalidJSON", std::nullopt},
      {"field of the wrong type", Json{{"document", broken.dump()}}.dump(), 422, "payload.typeMismatch", "/endsAt"},
      {"scenario field of the wrong type",
       Json{{"document",
             [] {
               Json s = Json::parse(testing_support::exampleText("scenario-ends-cleanly.json"));
               s["start"]["content-state"]["endsAt"] = "soon";
               return s.dump();
             }()}}
           .dump(),
       422, "payload.typeMismatch", "/start/content-state/endsAt"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const simulator::PreviewAnswer reply = simulator::previewRender(settings, c.body);
    EXPECT_EQ(server::statusOf(reply.outcome), c.status) << reply.body;
    EXPECT_EQ(reply.contentType, "application/json");
    const Json body = Json::parse(reply.body);
    ASSERT_FALSE(body.at("diagnostics").empty());
    bool found = false;
    for (const Json& d : body.at("diagnostics")) {
      if (d.at("code") == c.code && d.at("severity") == "error") {
        found = true;
        if (c.path) {
          EXPECT_EQ(d.at("path"), *c.path);
        }
      }
    }
    EXPECT_TRUE(found) << reply.body;
  }
}

TEST_F(PreviewTest, ScenarioFramesFollowTheActivityThroughItsLife) {
  const std::string scenario = testing_support::exampleText("scenario-ends-cleanly.json");
  struct Case {
    const char* at;
    const char* activity;
    bool headlineEnded;
    std::size_t pictures;
  };
  const Case cases[] = {
      {"2026-12-16T16:30:00Z", "active", false, 4},
      {"2026-12-16T17:00:01Z", "ended", true, 1}, // the end push leaves the island; the stale date rebuilt the views
      {"2026-12-16T18:00:01Z", "dismissed", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const Json reply = renderJson({{"document", scenario}, {"at", c.at}});
    EXPECT_EQ(reply.at("kind"), "scenario");
    EXPECT_EQ(reply.at("at"), c.at);
    EXPECT_EQ(reply.at("frame").at("activity"), c.activity);
    EXPECT_EQ(reply.at("pictures").size(), c.pictures);
    const Json& lock = reply.at("frame").at("presentations").at("lockScreen");
    const bool ended = !lock.is_null() && std::find(lock.at("texts").begin(), lock.at("texts").end(), "Offer ended") !=
                                              lock.at("texts").end();
    EXPECT_EQ(ended, c.headlineEnded) << lock.dump();
    for (const auto& [slug, picture] : reply.at("pictures").items()) {
      EXPECT_NE(picture.at("svg").get<std::string>().find("<svg"), std::string::npos) << slug;
      EXPECT_GT(picture.at("width").get<double>(), 0);
    }
    EXPECT_EQ(reply.at("events").size(), 5u); // start, update, stale date, end, dismissal
  }
  // The clock runs from before the start to past the dismissal, with every event marked.
  const Json reply = renderJson({{"document", scenario}, {"at", "2026-12-16T16:30:00Z"}, {"pictures", false}});
  EXPECT_TRUE(reply.at("pictures").empty());
  std::vector<std::string> marks;
  for (const Json& m : reply.at("marks"))
    marks.push_back(m.at("what").get<std::string>() + " " + m.at("at").get<std::string>());
  for (const char* expected : {"start (by the app) 2026-12-16T15:00:00Z", "/pushes/0 (update) 2026-12-16T16:00:00Z",
                               "endsAt 2026-12-16T17:00:00Z", "stale date passes 2026-12-16T17:00:00Z",
                               "/pushes/1 (end) 2026-12-16T17:00:00Z", "dismissal 2026-12-16T18:00:00Z"}) {
    EXPECT_NE(std::find(marks.begin(), marks.end(), expected), marks.end())
        << expected << " in " << reply.at("marks").dump();
  }
  EXPECT_LT(reply.at("span").at("from").at("unix").get<double>(), 1797433200.0);
  EXPECT_GT(reply.at("span").at("to").at("unix").get<double>(), 1797444000.0);
  EXPECT_EQ(reply.at("end").at("at"), "2026-12-16T17:00:00Z");
  // The span is the document's: an instant asked for beyond it does not widen it, so Play ends.
  const Json beyond = renderJson({{"document", scenario}, {"at", "2026-12-17T09:00:00Z"}, {"pictures", false}});
  EXPECT_EQ(beyond.at("span"), reply.at("span"));
}

// Asked for in layers, a picture with a countdown or a bar comes as a base
// the instant does not change and a live layer it does; the rest, and a
// surface that blends over its content, come whole.
TEST_F(PreviewTest, LayeredPicturesKeepTheirBaseWhileTheClockMoves) {
  const std::string scenario = testing_support::exampleText("scenario-ends-cleanly.json");
  const auto at = [&](const char* instant) {
    return renderJson({{"document", scenario}, {"at", instant}, {"layers", true}, {"surfaces", {"standby-night"}}})
        .at("pictures");
  };
  const Json first = at("2026-12-16T16:30:00Z"), second = at("2026-12-16T16:41:07Z");
  for (const char* slug : {"lock-screen", "expanded", "compact"}) {
    SCOPED_TRACE(slug);
    ASSERT_TRUE(first.at(slug).contains("base") && first.at(slug).contains("live"))
        << first.at(slug).dump().substr(0, 200);
    EXPECT_FALSE(first.at(slug).contains("svg"));
    EXPECT_EQ(first.at(slug).at("base"), second.at(slug).at("base")) << "one rebuild, one base";
    EXPECT_NE(first.at(slug).at("live"), second.at(slug).at("live")) << "the countdown moved";
    EXPECT_EQ(first.at(slug).at("width"),
              renderJson({{"document", scenario}, {"at", "2026-12-16T16:30:00Z"}}).at("pictures").at(slug).at("width"));
  }
  for (const char* slug : {"minimal", "standby-night"}) {
    EXPECT_TRUE(first.at(slug).contains("svg")) << slug;
    EXPECT_FALSE(first.at(slug).contains("base")) << slug;
  }
  // Without the key, every picture is whole, as before.
  const Json whole = renderJson({{"document", scenario}, {"at", "2026-12-16T16:30:00Z"}});
  for (const auto& [slug, picture] : whole.at("pictures").items()) {
    EXPECT_TRUE(picture.contains("svg") && !picture.contains("base")) << slug;
  }
}

// The page's guides: drawn over a scenario's pictures (kept apart from the
// same pictures drawn without them) and read by no finding.
TEST_F(PreviewTest, GuidesAreDrawnOverThePicturesWhenAskedAndChangeNoFinding) {
  const std::string scenario = testing_support::exampleText("scenario-ends-cleanly.json");
  const auto reply = [&](bool guides) {
    return renderJson({{"document", scenario}, {"at", "2026-12-16T16:30:00Z"}, {"guides", guides}});
  };
  const Json before = reply(false), guided = reply(true), after = reply(false);
  EXPECT_EQ(guided.at("diagnostics"), before.at("diagnostics"));
  for (const char* slug : {"lock-screen", "expanded", "compact"}) {
    SCOPED_TRACE(slug);
    const auto magenta = [&](const Json& r) {
      return r.at("pictures").at(slug).at("svg").get<std::string>().find("rgb(100%,0%,100%)") != std::string::npos;
    };
    EXPECT_FALSE(magenta(before));
    EXPECT_TRUE(magenta(guided));
    EXPECT_FALSE(magenta(after)) << "a picture drawn with guides is not served for one without";
  }
}

TEST_F(PreviewTest, StateIsBuiltAtTheInstantShownUnlessTheHostMarksItStale) {
  const std::string state = testing_support::exampleText("offer-state.json");
  struct Case {
    const char* at;
    bool stale;
    bool ended;
  };
  for (const Case& c : {Case{"2026-12-16T15:05:00Z", false, false}, Case{"2026-12-16T15:05:00Z", true, true},
                        Case{"2026-12-16T17:00:01Z", false, true}}) {
    SCOPED_TRACE(std::string(c.at) + (c.stale ? " stale" : ""));
    const Json reply = renderJson({{"document", state}, {"at", c.at}, {"stale", c.stale}, {"pictures", false}});
    EXPECT_EQ(reply.at("kind"), "state");
    EXPECT_EQ(reply.at("frame").at("displayFlag"), c.ended);
    const Json& texts = reply.at("frame").at("presentations").at("lockScreen").at("texts");
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Offer ended") != texts.end(), c.ended) << texts.dump();
  }
}

// The page's verdict is the command line's: an ignored warning is listed apart, not lost.
TEST_F(PreviewTest, IgnoredWarningsAreAcceptedAsOnTheCommandLine) {
  const std::string state = testing_support::exampleText("offer-state.json");
  auto codes = [](const Json& list) {
    std::vector<std::string> out;
    for (const Json& d : list)
      out.push_back(d.at("code"));
    return out;
  };
  const Json plain = renderJson({{"document", state}, {"pictures", false}});
  const Json ignoring = renderJson({{"document", state}, {"pictures", false}, {"ignore", {"text.truncated@expanded"}}});
  const std::vector<std::string> found = codes(plain["diagnostics"]);
  ASSERT_NE(std::count(found.begin(), found.end(), "text.truncated"), 0);
  EXPECT_EQ(ignoring["diagnostics"].size() + ignoring["accepted"].size(), found.size());
  const std::vector<std::string> accepted = codes(ignoring["accepted"]);
  EXPECT_FALSE(accepted.empty());
  EXPECT_TRUE(
      std::all_of(accepted.begin(), accepted.end(), [](const std::string& c) { return c == "text.truncated"; }));
  const simulator::PreviewAnswer check =
      simulator::previewCheck(settings, Json{{"document", state}, {"ignore", {"text.truncated@expanded"}}}.dump());
  EXPECT_EQ(codes(Json::parse(check.body)["accepted"]), accepted);
}

TEST_F(PreviewTest, PictureRepliesAreTheImageBytes) {
  const std::string scenario = testing_support::exampleText("scenario-ends-cleanly.json");
  auto render = [&](Json request) { return simulator::previewRender(settings, request.dump()); };
  const auto png = render({{"document", scenario},
                           {"at", "2026-12-16T16:30:00Z"},
                           {"format", "png"},
                           {"presentation", "minimal"},
                           {"scale", 1}});
  ASSERT_EQ(server::statusOf(png.outcome), 200) << png.body;
  EXPECT_EQ(png.contentType, "image/png");
  EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const auto svg = render({{"document", scenario}, {"at", "2026-12-16T16:30:00Z"}, {"format", "svg"}});
  ASSERT_EQ(server::statusOf(svg.outcome), 200) << svg.body;
  EXPECT_EQ(svg.contentType, "image/svg+xml");
  EXPECT_NE(svg.body.find("<svg"), std::string::npos);
  // Once ended, the island shows nothing to draw.
  const auto gone =
      render({{"document", scenario}, {"at", "2026-12-16T17:30:00Z"}, {"format", "png"}, {"presentation", "compact"}});
  EXPECT_EQ(server::statusOf(gone.outcome), 422);
  EXPECT_NE(gone.body.find("render.notShown"), std::string::npos);
}

// A request borrows what it will draw with before it draws: it is drawn
// when that fits, asked to come back (503) when others hold the room, and
// refused with the figure (413) when it never could fit; whatever became of
// it, what it borrowed is given back.
TEST_F(PreviewTest, RequestsDrawOnlyWithTheMemoryLentToThem) {
  const std::string scenario = testing_support::exampleText("scenario-ends-cleanly.json");
  const Json large{{"document", scenario}, {"device", "iPhone 16 Pro Max"}, {"surfaces", "all"}, {"format", "svg"}};
  const Json small{{"document", scenario}, {"format", "png"}, {"presentation", "minimal"}, {"scale", 1}};
  constexpr std::size_t mb = std::size_t{1} << 20;
  const struct {
    const char* name;
    std::size_t capacity;
    std::size_t heldByOthers;
    Json request;
    int status;
    std::string said;
  } cases[] = {
      {"fits", 384 * mb, 0, large, 200, ""},
      {"others hold the room", 384 * mb, 300 * mb, large, 503, "try again in a moment"},
      {"could never fit", 64 * mb, 0, large, 413, "more than the 64.0 MB the preview draws with"},
      {"a small one beside others", 64 * mb, 32 * mb, small, 200, ""},
      {"reading it alone is over the room", 8 * mb, 0, small, 413, "render.tooLarge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sys::MemoryGate gate(c.capacity);
    ASSERT_TRUE(gate.tryTake(c.heldByOthers));
    simulator::PreviewSettings gated = settings;
    gated.drawingMemory = &gate;
    const simulator::PreviewAnswer reply = simulator::previewRender(gated, c.request.dump());
    EXPECT_EQ(server::statusOf(reply.outcome), c.status) << reply.body;
    if (!c.said.empty()) {
      EXPECT_THAT(reply.body, ::testing::HasSubstr(c.said));
    }
    if (c.status == 200) {
      EXPECT_NE(reply.contentType, "application/json");
    }
    EXPECT_EQ(gate.taken(), c.heldByOthers);
  }
}

TEST_F(PreviewTest, CheckAnswersAnUnshowableDocumentWithItsFindings) {
  Json broken = Json::parse(testing_support::exampleText("offer-state.json"));
  broken.erase("endsAt");
  const simulator::PreviewAnswer reply = simulator::previewCheck(settings, Json{{"document", broken.dump()}}.dump());
  ASSERT_EQ(server::statusOf(reply.outcome), 200) << reply.body;
  const Json body = Json::parse(reply.body);
  EXPECT_FALSE(body.at("shown"));
  ASSERT_FALSE(body.at("diagnostics").empty());
  EXPECT_EQ(body.at("diagnostics")[0].at("code"), "payload.missingKey");
  EXPECT_EQ(body.at("diagnostics")[0].at("path"), "/endsAt");

  const simulator::PreviewAnswer bad = simulator::previewCheck(settings, "{}");
  EXPECT_EQ(server::statusOf(bad.outcome), 400);
}

// Scrubbing clients: each request at its own instant, all at once, must see
// what it sees alone.
TEST(Threads, PreviewRequestsAtOnceEachSeeTheirOwnInstant) {
  const std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  const simulator::PreviewSettings settings{&widgets.front(), measurer.get(),
                                            *sys::Date::parseISO8601("2026-12-16T15:00:00Z")};
  const std::string state = testing_support::exampleText("offer-state.json");
  auto requestAt = [&](int minute) {
    return Json{{"document", state}, {"at", 819126000 + 60 * minute}, {"pictures", false}}.dump();
  };
  auto textsOf = [](const simulator::PreviewAnswer& reply) {
    return Json::parse(reply.body).at("frame").at("presentations").dump();
  };
  constexpr int threads = 8;
  std::vector<std::string> alone;
  for (int t = 0; t < threads; ++t)
    alone.push_back(textsOf(simulator::previewRender(settings, requestAt(t * 17))));
  std::vector<std::string> together(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        together[t] = textsOf(simulator::previewRender(settings, requestAt(t * 17)));
    });
  }
  for (std::thread& t : running)
    t.join();
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(together[t], alone[t]) << "minute " << t * 17;
  EXPECT_NE(alone[0], alone[1]); // the countdown moved
}

// The preview's answers say which fonts measured their texts: the server's,
// the stand-in unless it was started with a folder holding the system font.
namespace preview_fonts {

TEST_F(PreviewTest, AnswersNameTheFontsThatMeasured) {
  const std::string state = testing_support::exampleText("offer-state.json");
  const Json rendered = renderJson(Json{{"document", state}, {"pictures", false}});
  EXPECT_EQ(rendered["fonts"]["description"], "Inter (stand-in)");
  EXPECT_EQ(rendered["fonts"]["standIn"], true);
  const simulator::PreviewAnswer checked = simulator::previewCheck(settings, Json{{"document", state}}.dump());
  EXPECT_EQ(Json::parse(checked.body)["fonts"], rendered["fonts"]);
}

} // namespace preview_fonts

} // namespace
