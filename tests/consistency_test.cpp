// The same input at the same instant says the same thing everywhere: what is
// shown (the activity's presence) and the findings, presentation by
// presentation, through check, render, timeline and the preview.
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/preview/preview.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::system::Json;

// Each finding as its code and where it is: "text.truncated@expanded".
std::set<std::string> codes(const Json& diagnostics) {
  std::set<std::string> out;
  for (const Json& d : diagnostics) {
    out.insert(d.at("code").get<std::string>() +
               (d.at("presentation").is_null() ? "" : "@" + d.at("presentation").get<std::string>()));
  }
  return out;
}

class Consistency : public testing_support::ScratchDirTest {
protected:
  std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  std::shared_ptr<const platform::toolkit::TextMeasurer> measurer = platform::toolkit::makeSystemTextMeasurer();

  Json preview(const Json& document, const std::string& at, const std::string& version) const {
    const simulator::PreviewSettings settings{&widgets.front(), measurer.get(),
                                              *platform::system::Date::parseISO8601(at)};
    Json request{{"document", document}, {"at", at}, {"pictures", false}};
    if (!version.empty()) request["systemVersion"] = version;
    return Json::parse(simulator::previewRender(settings, request.dump()).body);
  }
};

Json content(double endsAt = 819133200) {
  return Json{
      {"startedAt", 819126000}, {"endsAt", endsAt}, {"perWeekText", "$4.99/week"}, {"percentOffText", "50% OFF"}};
}
Json push(const std::string& event, double timestamp, std::optional<Json> state, Json extra = Json::object()) {
  Json aps{{"event", event}, {"timestamp", timestamp}};
  if (state) aps["content-state"] = *state;
  if (event == "start")
    aps.update({{"attributes-type", "OfferActivityAttributes"},
                {"attributes", Json::object()},
                {"alert", {{"title", "Offer"}, {"body", "50% off"}}}});
  aps.update(extra);
  return Json{{"aps", aps}};
}

TEST_F(Consistency, StatesAndPayloadsSayTheSameInCheckRenderAndThePreview) {
  const double t1500 = 1797433200;
  struct Case {
    const char* name;
    Json document;
    const char* at;
    std::string systemVersion;
    const char* activity; // null: nothing shown, or nothing that can be
  };
  const Case cases[] = {
      {"a content state", content(), "2026-12-16T15:05:00Z", "", "active"},
      {"a start push", push("start", t1500, content()), "2026-12-16T15:05:00Z", "", "active"},
      {"a start push before push-to-start", push("start", t1500, content()), "2026-12-16T15:05:00Z", "17.1", nullptr},
      {"an update", push("update", t1500 + 3600, content()), "2026-12-16T16:05:00Z", "", "active"},
      {"an update gone stale", push("update", t1500, content(), {{"stale-date", t1500 + 1800}}), "2026-12-16T16:05:00Z",
       "", "active"},
      {"stale on a system without stale marks", push("update", t1500, content(), {{"stale-date", t1500 + 1800}}),
       "2026-12-16T16:05:00Z", "16.1", "active"},
      {"an end with its content", push("end", t1500 + 7200, content()), "2026-12-16T17:05:00Z", "", "ended"},
      {"an end without content", push("end", t1500 + 7200, std::nullopt), "2026-12-16T17:05:00Z", "", "ended"},
      {"an end past its dismissal", push("end", t1500 + 7200, content(), {{"dismissal-date", t1500 + 8400}}),
       "2026-12-16T17:30:00Z", "", "dismissed"},
      {"a payload the device cannot decode", push("update", t1500, Json{{"startedAt", "soon"}}), "2026-12-16T15:05:00Z",
       "", nullptr},
      {"a system without Live Activities", push("update", t1500, content()), "2026-12-16T15:05:00Z", "16.0", nullptr},
      {"a stale date already past on arrival", push("update", t1500, content(819136800), {{"stale-date", t1500 - 60}}),
       "2026-12-16T15:05:00Z", "", "active"},
      {"a start push for a ten-hour offer", push("start", t1500, content(819126000 + 36000)), "2026-12-16T15:05:00Z",
       "", "active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file("input.json", c.document.dump());
    std::vector<std::string> version;
    if (!c.systemVersion.empty()) version = {"--system-version", c.systemVersion};

    std::vector<std::string> checkArgs{"check", path, "--now", c.at, "--json"};
    checkArgs.insert(checkArgs.end(), version.begin(), version.end());
    const Json check = Json::parse(testing_support::runCli(checkArgs).out);

    std::vector<std::string> renderArgs{
        "render", path, "--now", c.at, "--json", "--format", "svg", "--scale", "1", "--out", (dir / "out").string()};
    renderArgs.insert(renderArgs.end(), version.begin(), version.end());
    const Json render = Json::parse(testing_support::runCli(renderArgs).out);

    const Json previewed = preview(c.document, c.at, c.systemVersion);
    const Json previewActivity = previewed.contains("frame") ? previewed["frame"]["activity"] : Json(nullptr);

    const Json expected = c.activity ? Json(c.activity) : Json(nullptr);
    EXPECT_EQ(check["activity"], expected);
    EXPECT_EQ(render["activity"], expected);
    EXPECT_EQ(previewActivity, expected);
    // What is shown, and the stale mark, from the one snapshot every way in takes.
    if (previewed.contains("frame")) {
      EXPECT_EQ(check["presence"], previewed["frame"]["presence"]);
      EXPECT_EQ(render["presence"], previewed["frame"]["presence"]);
      EXPECT_EQ(check["staleMark"], previewed["frame"]["staleMark"]);
      EXPECT_EQ(render["staleMark"], previewed["frame"]["staleMark"]);
    }
    EXPECT_EQ(codes(check["diagnostics"]), codes(render["diagnostics"]));
    EXPECT_EQ(codes(check["diagnostics"]), codes(previewed["diagnostics"]));
  }
}

TEST_F(Consistency, AScenarioFrameSaysTheSameInTimelineAndThePreview) {
  const std::string scenario = std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json";
  std::ifstream in(scenario);
  const Json document = Json::parse(in);
  for (const char* at : {"2026-12-16T15:05:00Z", "2026-12-16T17:30:00Z", "2026-12-16T18:30:00Z"}) {
    SCOPED_TRACE(at);
    const Json timeline = Json::parse(testing_support::runCli({"timeline", scenario, "--at", at, "--json"}).out);
    const Json previewed = preview(document, at, "");
    ASSERT_EQ(timeline["frames"].size(), 1u);
    EXPECT_EQ(timeline["frames"][0]["activity"], previewed["frame"]["activity"]);
    EXPECT_EQ(timeline["frames"][0]["presence"], previewed["frame"]["presence"]);
    EXPECT_EQ(timeline["frames"][0]["staleMark"], previewed["frame"]["staleMark"]);
    EXPECT_EQ(timeline["frames"][0]["presentations"], previewed["frame"]["presentations"]);
    EXPECT_EQ(codes(timeline["diagnostics"]), codes(previewed["diagnostics"]));
  }
}

// One snapshot for an input and for a frame: a push checked alone and the
// same push in a scenario show views built at the same instant, with the
// same stale mark and display flag, said in the same words.
TEST_F(Consistency, APushAloneAndInAScenarioShowTheSameSnapshot) {
  const double t1500 = 1797433200;
  struct Case {
    const char* name;
    Json push;
    const char* at;
  };
  const Case cases[] = {
      {"an update, drawn an hour later", push("update", t1500, content(), {{"stale-date", t1500 + 7200}}),
       "2026-12-16T16:05:00Z"},
      {"an update, drawn after its stale date", push("update", t1500, content(), {{"stale-date", t1500 + 3600}}),
       "2026-12-16T16:30:00Z"},
      {"an end, drawn on the lock screen", push("end", t1500 + 1800, content()), "2026-12-16T16:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json alone = preview(c.push, c.at, "");
    const Json scenario{
        {"start", {{"at", "2026-12-16T14:00:00Z"}, {"content-state", content()}}},
        {"pushes",
         {{{"receivedAt", platform::system::Date::fromUnix(c.push["aps"]["timestamp"].get<double>()).iso8601()},
           {"payload", c.push}}}}};
    const Json played = Json::parse(
        testing_support::runCli({"timeline", file("scenario.json", scenario.dump()), "--at", c.at, "--json"}).out);
    ASSERT_EQ(played["frames"].size(), 1u);
    const Json& frame = played["frames"][0];
    for (const char* key : {"builtAt", "activity", "presence", "staleMark", "displayFlag"}) {
      EXPECT_EQ(alone["frame"][key], frame[key]) << key;
    }
  }
}

} // namespace
