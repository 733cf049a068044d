// A presentation is a row of the table and its stage builder: one that exists
// only here, added as a row, is drawn, named, read and sheeted by every
// command and by the preview, with nothing else taught about it.
#include "cli/preview_server.hpp"
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "server/preview_server.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"
#include "simulator/preview/preview.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using platform::system::Json;
using testing::Contains;
using testing::HasSubstr;

// A value the built-in enumeration does not name.
constexpr auto postcard = static_cast<simulator::Presentation>(40);

// The lock-screen card, as a postcard would show it: its content is the
// postcard's own.
simulator::Stage postcardStage(const simulator::BuiltPresentations& views, const simulator::StageSettings& settings,
                               platform::toolkit::Point origin) {
  simulator::Stage stage = simulator::lockScreenStage(views, settings, origin);
  for (simulator::StageItem& item : stage.items) {
    if (auto* content = std::get_if<simulator::stage::Content>(&item); content && content->presentation)
      content->presentation = postcard;
  }
  for (simulator::Diagnostic& d : stage.diagnostics)
    d.presentation = postcard;
  return stage;
}

class PresentationRow : public testing_support::ScratchDirTest {
protected:
  static void SetUpTestSuite() {
    static const bool added = [] {
      simulator::addPresentation(
          simulator::PresentationInfo{postcard, "postcard", "postcard", "postcard", "A postcard of the card",
                                      "Postcard", simulator::Place::lockScreen, simulator::Needs::nothing, true,
                                      postcardStage, simulator::Screen::portrait, simulator::plainContext});
      return true;
    }();
    (void)added;
  }
};

TEST_F(PresentationRow, IsShownByEveryCommandThePreviewAndTheSheet) {
  const std::string now = "2026-12-16T15:05:00Z";
  const std::string out = (dir / "out").string();

  // render: by name, and as a surface; its JSON names it by its key.
  const auto named =
      testing_support::runCli({"render", "--now", now, "--presentation", "postcard", "--out", out, "--json"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_THAT(Json::parse(named.out)["files"], Contains(HasSubstr("postcard.png")));
  const auto surfaced =
      testing_support::runCli({"render", "--now", now, "--surfaces", "postcard", "--out", out, "--json"});
  ASSERT_EQ(surfaced.status, 0) << surfaced.err;
  const Json rendered = Json::parse(surfaced.out);
  EXPECT_THAT(rendered["files"], Contains(HasSubstr("postcard.png")));
  EXPECT_TRUE(rendered["accessibility"].contains("postcard")) << rendered["accessibility"].dump().substr(0, 200);

  // check: its findings are said under its name.
  const auto checked = testing_support::runCli({"check", "--now", now, "--surfaces", "postcard", "--json"});
  const Json checkedJson = Json::parse(checked.out);
  bool namedInFindings = false;
  for (const Json& d : checkedJson["diagnostics"])
    namedInFindings |= d["presentation"] == "postcard";
  EXPECT_TRUE(namedInFindings) << checked.err;

  // The preview's answer carries its picture by slug.
  const std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  const simulator::PreviewSettings settings{&widgets.front(), measurer.get(),
                                            *platform::system::Date::parseISO8601(now)};
  const Json request{{"document", widgets.front().preview(*platform::system::Date::parseISO8601(now)).dump()},
                     {"at", now},
                     {"surfaces", {"postcard"}}};
  const Json answer = Json::parse(simulator::previewRender(settings, request.dump()).body);
  ASSERT_TRUE(answer.contains("pictures")) << answer.dump().substr(0, 300);
  EXPECT_TRUE(answer["pictures"].contains("postcard"));
  // The page learns its figures, and the surfaces it may turn on, from the server.
  const auto handlers = cli::previewHandlers(settings);
  bool onThePage = false;
  const Json options = Json::parse(handlers.options);
  for (const auto& picture : options.at("pictures")) {
    onThePage |= picture["slug"] == "postcard" && picture["surface"] == true &&
                 picture["presentations"].dump() == R"(["postcard"])";
  }
  EXPECT_TRUE(onThePage);

  // The timeline's contact sheet gives it a column: wider than without it.
  const std::string scenario = std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json";
  auto sheetWidth = [&](const std::vector<std::string>& more, const std::string& folder) {
    std::vector<std::string> args{"timeline", scenario, "--at",  "2026-12-16T15:30:00Z",
                                  "--scale",  "1",      "--out", (dir / folder).string()};
    args.insert(args.end(), more.begin(), more.end());
    const auto run = testing_support::runCli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream png(dir / folder / "contact-sheet.png", std::ios::binary);
    std::string header(24, '\0');
    png.read(header.data(), 24);
    // The width, big-endian, in the IHDR chunk.
    return (static_cast<unsigned char>(header[16]) << 24) | (static_cast<unsigned char>(header[17]) << 16) |
           (static_cast<unsigned char>(header[18]) << 8) | static_cast<unsigned char>(header[19]);
  };
  EXPECT_GT(sheetWidth({"--surfaces", "postcard"}, "with"), sheetWidth({}, "without"));
  EXPECT_TRUE(std::filesystem::exists(dir / "with" / "2026-12-16T153000Z-postcard.png"));
}

} // namespace
