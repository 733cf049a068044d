// What the preview's page builds a review on, without a socket: the choices
// it offers are the ones every way in takes, a picture's views and the
// places its findings name, a picture laid over ours found where it differs,
// and the picture of every cell of a grid the one `render` draws.
#include "cli/preview_server.hpp"
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/base64.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/raster.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "server/preview_server.hpp"
#include "simulator/input/schema.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/preview/options.hpp"
#include "simulator/preview/preview.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;

// `base` with the keys of `more` set.
Json with(Json base, const Json& more) {
  base.update(more);
  return base;
}

class PreviewReview : public testing_support::ScratchDirTest {
protected:
  std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  std::shared_ptr<const ui::TextMeasurer> measurer = ui::makeSystemTextMeasurer();
  simulator::PreviewSettings settings{&widgets.front(), measurer.get(),
                                      *sys::Date::parseISO8601("2026-12-16T15:00:00Z")};
  std::string state = testing_support::exampleText("offer-state.json");

  Json renderJson(Json request) const {
    const simulator::PreviewAnswer reply = simulator::previewRender(settings, request.dump());
    EXPECT_EQ(server::statusOf(reply.outcome), 200) << reply.body.substr(0, 400);
    return Json::parse(reply.body);
  }
  std::string png(Json request) const {
    request["format"] = "png";
    const simulator::PreviewAnswer reply = simulator::previewRender(settings, request.dump());
    EXPECT_EQ(server::statusOf(reply.outcome), 200) << reply.body.substr(0, 400);
    return reply.body;
  }
  std::pair<int, Json> compare(Json request) const {
    const simulator::PreviewAnswer reply = simulator::previewCompare(settings, request.dump());
    return {server::statusOf(reply.outcome), Json::parse(reply.body)};
  }
};

// The page offers a setting's choices, and builds a grid's dimensions, from
// the rows the command line reads: every value a row offers is taken by the
// request and by the option, and a value outside a closed row by neither.
TEST_F(PreviewReview, EverySettingsChoiceIsTakenByTheRequestAndTheCommandLineAlike) {
  const Json options = simulator::previewOptions(widgets.front(), settings.today);
  ASSERT_EQ(options.at("settings").size(), simulator::settingRows().size());
  std::map<std::string, std::string> optionOf;
  for (const simulator::SettingRow& row : simulator::settingRows())
    optionOf[std::string(row.key)] = std::string(row.option);
  const std::string file = this->file("state.json", state), out = dir / "out";
  for (const Json& row : options.at("settings")) {
    const std::string key = row.at("key");
    SCOPED_TRACE(key);
    EXPECT_EQ(row.at("option"), optionOf.at(key));
    std::vector<std::string> values;
    for (const Json& c : row.at("choices"))
      values.push_back(c.at("value"));
    values.push_back(row.at("default"));
    for (const std::string& value : values) {
      SCOPED_TRACE(value);
      renderJson({{"document", state}, {key, value}, {"pictures", false}});
      const auto run =
          testing_support::runCli({"render", file, optionOf.at(key), value, "--now", "2026-12-16T15:05:00Z",
                                   "--presentation", "minimal", "--scale", "1", "--out", out});
      EXPECT_NE(run.status, 64) << run.err;
    }
    if (row.at("closed") && !row.at("choices").empty()) {
      const std::string wrong = "not-" + values.front();
      const simulator::PreviewAnswer refused =
          simulator::previewRender(settings, Json{{"document", state}, {key, wrong}}.dump());
      EXPECT_EQ(server::statusOf(refused.outcome), 400);
      EXPECT_EQ(testing_support::runCli({"render", file, optionOf.at(key), wrong, "--out", out}).status, 64);
    }
  }
  // Each device's choice carries the scale a screenshot of it is taken at.
  for (const Json& device : options.at("settings").at(0).at("choices"))
    EXPECT_TRUE(device.at("scale") == 2 || device.at("scale") == 3) << device.dump();
  // The fields the page makes come from the schema `schema` prints.
  EXPECT_EQ(options.at("schemas").at("input"), simulator::schema(simulator::SchemaKind::input, widgets.front()));
  EXPECT_EQ(
      options.at("schemas").at("input").at("$defs").at("contentState").at("properties").at("endsAt").at("x-epoch"),
      "2001-01-01T00:00:00Z");
}

// Every sample copy the widget offers is a content state the device reads.
TEST_F(PreviewReview, TheWidgetsSampleCopiesAreStatesTheDeviceReads) {
  const Json options = simulator::previewOptions(widgets.front(), settings.today);
  std::vector<std::string> names;
  for (const Json& preset : options.at("presets")) {
    names.push_back(preset.at("name"));
    SCOPED_TRACE(names.back());
    const Json reply = renderJson({{"document", preset.at("state")}, {"pictures", false}});
    EXPECT_EQ(reply.at("kind"), "state");
  }
  EXPECT_THAT(names,
              ::testing::ElementsAre("shipped copy", "long German", "right to left", "emoji", "blank", "100% OFF"));
}

// A finding's outline is the frame of the very view it names, on the picture
// it concerns; in context the picture's place on the device says where that
// lies there.
TEST_F(PreviewReview, AFindingIsOutlinedOnTheViewItNamesAndTheInspectorHasItsFrameAndFont) {
  Json document = Json::parse(state);
  document["percentOffText"] = "NUR HEUTE: 50 % RABATT AUF DAS JAHRESABO";
  const Json reply =
      renderJson({{"document", document.dump()}, {"at", "2026-12-16T15:05:00Z"}, {"inspect", true}, {"context", true}});
  const Json& findings = reply.at("diagnostics");
  std::size_t outlined = 0;
  for (const auto& [slug, picture] : reply.at("pictures").items()) {
    SCOPED_TRACE(slug);
    const Json& views = picture.at("views");
    ASSERT_FALSE(views.empty());
    for (const Json& outline : picture.at("outlines")) {
      const Json& finding = findings.at(outline.at("finding").get<std::size_t>());
      const Json& figures = finding.at("figures");
      if (!figures.contains("text")) continue;
      // The rectangle is a text view's frame, and that view reads the text named.
      for (const Json& rect : outline.at("rects")) {
        const auto view =
            std::find_if(views.begin(), views.end(), [&](const Json& v) { return v.at("frame") == rect; });
        ASSERT_NE(view, views.end()) << rect.dump();
        EXPECT_EQ(view->at("kind"), "text");
        EXPECT_EQ(view->at("text"), figures.at("text")) << finding.at("code");
        EXPECT_GT(view->at("font").at("size").get<double>(), 0);
        EXPECT_LE(rect[0].get<double>() + rect[2].get<double>(), picture.at("width").get<double>() + 0.01);
        ++outlined;
      }
    }
    // The bare picture lies on the device at its placement, whole.
    const Json& placement = picture.at("context").at("placement");
    EXPECT_GE(placement.at("x").get<double>(), 0);
    EXPECT_LE(placement.at("x").get<double>() + picture.at("width").get<double>() * placement.at("scale").get<double>(),
              picture.at("context").at("width").get<double>() + 0.01);
  }
  EXPECT_GT(outlined, 0u) << "the long copy is cut somewhere, and that text is outlined";
  // A group that pads its content says by how much.
  const Json& lock = reply.at("pictures").at("lock-screen").at("views");
  EXPECT_TRUE(std::any_of(lock.begin(), lock.end(), [](const Json& v) { return v.contains("padding"); }));
}

// Guides on the pictures named, and on no other.
TEST_F(PreviewReview, GuidesAreDrawnOnlyOnThePicturesNamed) {
  const Json reply = renderJson({{"document", state}, {"guides", {"compact"}}});
  const auto magenta = [&](const char* slug) {
    return reply.at("pictures").at(slug).at("svg").get<std::string>().find("rgb(100%,0%,100%)") != std::string::npos;
  };
  EXPECT_TRUE(magenta("compact"));
  EXPECT_FALSE(magenta("lock-screen"));
  EXPECT_FALSE(magenta("expanded"));
  const simulator::PreviewAnswer refused =
      simulator::previewRender(settings, Json{{"document", state}, {"guides", {"dock"}}}.dump());
  EXPECT_EQ(server::statusOf(refused.outcome), 400);
  EXPECT_THAT(refused.body, HasSubstr("/guides/0"));
}

// Our picture moved by a known amount, as a screenshot taken a little off
// would be: laid where it was taken it differs, and the server names where;
// nudged back by that amount it holds. A golden is compared the same way.
TEST_F(PreviewReview, APictureLaidOverOursShowsItsOffsetAndHoldsOnceNudgedBack) {
  const Json frame{{"document", state}, {"at", "2026-12-16T15:05:00Z"}};
  Json request = frame;
  request["presentation"] = "lock-screen";
  const std::string ours = png(with(request, {{"scale", 3}}));
  const auto decoded = ui::decodePng(ours);
  ASSERT_TRUE(decoded);
  constexpr int dx = 5, dy = 3;
  ui::Raster moved{decoded->width + dx, decoded->height + dy, {}};
  moved.pixels.assign(static_cast<std::size_t>(moved.width) * static_cast<std::size_t>(moved.height), 0xff000000u);
  for (int y = 0; y < decoded->height; ++y)
    for (int x = 0; x < decoded->width; ++x)
      moved.pixels[static_cast<std::size_t>(y + dy) * static_cast<std::size_t>(moved.width) +
                   static_cast<std::size_t>(x + dx)] = decoded->at(x, y);
  const std::string screenshot = ui::encodePng(moved);

  request["overlay"] = "data:image/png;base64," + sys::base64Encode(screenshot);
  const auto [status, laid] = compare(request);
  ASSERT_EQ(status, 200) << laid.dump();
  EXPECT_EQ(laid.at("scale"), 3) << "an iPhone 15 Pro's screenshot is 3 pixels a point";
  EXPECT_FALSE(laid.at("holds"));
  EXPECT_GT(laid.at("differingPixels").get<int>(), 0);
  EXPECT_TRUE(laid.at("most").at("what").is_string()) << laid.at("most").dump();
  EXPECT_THAT(laid.at("message").get<std::string>(), HasSubstr("they differ most at"));
  EXPECT_THAT(laid.at("diff").get<std::string>(), ::testing::StartsWith("data:image/png;base64,"));

  request["offset"] = {-dx, -dy};
  const auto [back, aligned] = compare(request);
  ASSERT_EQ(back, 200);
  EXPECT_TRUE(aligned.at("holds")) << aligned.dump();
  EXPECT_EQ(aligned.at("differingPixels"), 0);

  // A golden of the picture, at the scale its width says.
  const std::string golden = png(with(frame, {{"presentation", "lock-screen"}, {"scale", 2}}));
  settings.golden = [&](const std::string& name) -> std::optional<std::string> {
    return name == "lock-screen.png" ? std::optional(golden) : std::nullopt;
  };
  Json withGolden = frame;
  withGolden.update({{"presentation", "lock-screen"}, {"golden", true}});
  const auto [goldenStatus, matched] = compare(withGolden);
  ASSERT_EQ(goldenStatus, 200) << matched.dump();
  EXPECT_TRUE(matched.at("holds"));
  EXPECT_EQ(matched.at("scale"), 2);
  EXPECT_EQ(matched.at("golden"), "data:image/png;base64," + sys::base64Encode(golden));
}

TEST_F(PreviewReview, ComparisonsThatCannotBeMadeAreRefusedWithTheKeyAtFault) {
  settings.golden = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  const Json frame{{"document", state}, {"presentation", "lock-screen"}};
  struct Case {
    const char* name;
    Json request;
    int status;
    std::string code, path;
  };
  const Case cases[] = {
      {"no picture named",
       {{"document", state}, {"overlay", "iVBORw0KGgo="}},
       400,
       "request.keyNotFound",
       "/presentation"},
      {"nothing to compare with", frame, 400, "request.keyNotFound", "/overlay"},
      {"not Base64", with(frame, {{"overlay", "%%%"}}), 400, "request.typeMismatch", "/overlay"},
      {"not a PNG", with(frame, {{"overlay", sys::base64Encode("GIF89a")}}), 422, "compare.unreadable", "/overlay"},
      {"no such golden", with(frame, {{"golden", true}}), 422, "compare.missing", "/golden"},
      {"an offset not in pixels", with(frame, {{"golden", true}, {"offset", {0.5, 1}}}), 400, "request.typeMismatch",
       "/offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, body] = compare(c.request);
    EXPECT_EQ(status, c.status) << body.dump();
    EXPECT_EQ(body.at("diagnostics").at(0).at("code"), c.code);
    EXPECT_EQ(body.at("diagnostics").at(0).at("path"), c.path);
  }
}

// Each cell of the grid the page draws (4 devices × 2 directions × 3
// instants) is the picture `render` draws with the same settings, byte for
// byte, for every presentation it shows.
class GridCells : public testing_support::ScratchDirTest {};

TEST_F(GridCells, EachCellsPictureIsTheOneRenderDraws) {
  const std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = ui::makeSystemTextMeasurer();
  const simulator::PreviewSettings settings{&widgets.front(), measurer.get(),
                                            *sys::Date::parseISO8601("2026-12-16T15:00:00Z")};
  const std::string state = file("state.json", testing_support::exampleText("offer-state.json"));
  for (const char* device : {"iPhone 15 Pro", "iPhone SE", "iPhone 16 Pro Max", "iPad Air 13-inch"}) {
    for (const char* direction : {"ltr", "rtl"}) {
      for (const char* at : {"2026-12-16T15:05:00Z", "2026-12-16T16:59:30Z", "2026-12-16T17:01:00Z"}) {
        SCOPED_TRACE(std::string(device) + " " + direction + " " + at);
        const std::filesystem::path out = dir / "out";
        std::filesystem::remove_all(out);
        const auto run = testing_support::runCli(
            {"render", state, "--device", device, "--layout-direction", direction, "--now", at, "--out", out.string()});
        ASSERT_NE(run.status, 64) << run.err;
        // The cell as the page asks for it whole: each picture a PNG inside the answer.
        const Json frame = Json::parse(
            simulator::previewRender(settings, Json{{"document", testing_support::exampleText("offer-state.json")},
                                                    {"device", device},
                                                    {"layoutDirection", direction},
                                                    {"at", at},
                                                    {"pictures", "png"},
                                                    {"scale", 3}}
                                                   .dump())
                .body);
        std::size_t compared = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
          const std::string slug = entry.path().stem().string();
          if (slug == "overview") continue;
          std::ifstream in(entry.path(), std::ios::binary);
          const std::string drawn((std::istreambuf_iterator<char>(in)), {});
          const std::string prefix = "data:image/png;base64,";
          // A picture drawn again as the system font may set it is beside
          // the pictures in the answer, in the same form.
          if (const std::string other = "-other-outcome"; slug.ends_with(other)) {
            const std::string of = slug.substr(0, slug.size() - other.size());
            const Json& others = frame.at("otherOutcomes");
            const auto found =
                std::find_if(others.begin(), others.end(), [&](const Json& o) { return o.at("picture") == of; });
            ASSERT_NE(found, others.end()) << slug;
            const std::string shown = found->at("png").get<std::string>();
            ASSERT_EQ(shown.substr(0, prefix.size()), prefix);
            EXPECT_TRUE(sys::base64Decode(shown.substr(prefix.size())) == drawn) << slug << " shown is not render's";
            ++compared;
            continue;
          }
          const Json request{{"document", testing_support::exampleText("offer-state.json")},
                             {"device", device},
                             {"layoutDirection", direction},
                             {"at", at},
                             {"format", "png"},
                             {"presentation", slug},
                             {"scale", 3}};
          const simulator::PreviewAnswer cell = simulator::previewRender(settings, request.dump());
          ASSERT_EQ(server::statusOf(cell.outcome), 200) << slug << ": " << cell.body.substr(0, 300);
          EXPECT_TRUE(cell.body == drawn) << slug << " differs from render's";
          const std::string shown = frame.at("pictures").at(slug).at("png").get<std::string>();
          ASSERT_EQ(shown.substr(0, prefix.size()), prefix);
          EXPECT_TRUE(sys::base64Decode(shown.substr(prefix.size())) == drawn) << slug << " shown is not render's";
          ++compared;
        }
        EXPECT_GT(compared, 0u);
      }
    }
  }
}

} // namespace
