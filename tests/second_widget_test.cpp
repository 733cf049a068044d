// The simulator knows an activity only through its registered widget: a
// widget with other content-state keys, and no active range, display flag or
// preview of its own, is decoded, checked, drawn and played out by the same
// commands, which never reach for the offer's fields.
#include "platform/host/widget_bundle.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/record.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/view.hpp"

#include "cli/command.hpp"
#include "cli_test_support.hpp"
#include "platform/host/activity.hpp"
#include "platform/host/activity_modifiers.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/system/coder.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

namespace host = platform::host;
namespace sys = platform::system;
namespace ui = platform::toolkit;
using sys::Json;
using testing::HasSubstr;

// A delivery on its way: where it is, and who brings it when that is known.
struct DeliveryAttributes {
  static constexpr std::string_view typeName = "DeliveryAttributes";
  struct ContentState {
    enum class CodingKeys { stage, courier };
    std::string stage;
    std::optional<std::string> courier = std::nullopt;

    static constexpr auto fields() {
      return std::tuple{sys::field(CodingKeys::stage, "stage", &ContentState::stage),
                        sys::field(CodingKeys::courier, "courier", &ContentState::courier)};
    }
    void encode(sys::Encoder& encoder) const;
    static ContentState decode(const sys::Decoder& decoder);
  };
};
std::string_view stringValue(DeliveryAttributes::ContentState::CodingKeys key) {
  return sys::fieldName(DeliveryAttributes::ContentState::fields(), key);
}
void DeliveryAttributes::ContentState::encode(sys::Encoder& encoder) const {
  sys::encodeFields(*this, encoder, fields());
}
DeliveryAttributes::ContentState DeliveryAttributes::ContentState::decode(const sys::Decoder& decoder) {
  return sys::decodeFields<ContentState>(decoder, fields());
}

struct DeliveryWidget {
  using Context = host::ActivityViewContext<DeliveryAttributes>;
  host::ActivityConfiguration<DeliveryAttributes> body() const {
    return {[](const Context& c) { return ui::View(ui::Text(c.state.stage)); },
            [](const Context& c) {
              const std::string stage = c.state.stage;
              return host::DynamicIsland(
                  [stage] {
                    return host::DynamicIslandExpandedContent{
                        host::DynamicIslandExpandedRegion{.position = host::DynamicIslandExpandedRegionPosition::center,
                                                          .content = ui::View(ui::Text(stage))}};
                  },
                  [] { return ui::View(ui::Text("Box")); }, [stage] { return ui::View(ui::Text(stage)); },
                  [] { return ui::View(ui::Text("B")); });
            }};
  }
};

struct WidgetRun {
  int status;
  std::string out, err;
};
WidgetRun runWith(std::vector<std::string> args, const std::string& input = "") {
  const std::vector<host::AnyWidget> widgets = host::WidgetBundleBuilder::buildBlock(DeliveryWidget{});
  args.insert(args.begin(), "offer-activity");
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::run(widgets, args, cli::IO{in, out, err});
  return WidgetRun{status, out.str(), err.str()};
}

class SecondWidget : public testing_support::ScratchDirTest {};

TEST_F(SecondWidget, IsDecodedCheckedDrawnAndPlayedWithoutTheOffersFields) {
  const Json state{{"stage", "Out for delivery"}, {"courier", "Sam"}};
  const Json push{{"aps",
                   {{"event", "update"},
                    {"timestamp", 1797436800},
                    {"content-state", {{"stage", "Arriving"}, {"courrier", "Sam"}}},
                    {"stale-date", 1797438600}}}};
  const Json start{{"aps",
                    {{"event", "start"},
                     {"timestamp", 1797433200},
                     {"content-state", state},
                     {"attributes-type", "DeliveryAttributes"},
                     {"attributes", Json::object()},
                     {"alert", {{"title", "On its way"}, {"body", "Your box left the depot"}}}}}};
  const Json scenario{{"start", {{"receivedAt", "2026-12-16T15:00:00Z"}, {"payload", start}}},
                      {"pushes", {{{"receivedAt", "2026-12-16T16:00:00Z"}, {"payload", push}}}}};
  const std::string now = "2026-12-16T16:45:00Z";

  // Its own keys are what a content state must hold; a near miss is named.
  const WidgetRun checked = runWith({"check", file("push.json", push.dump()), "--now", now, "--json"});
  ASSERT_EQ(checked.status, 0) << checked.err;
  const Json out = Json::parse(checked.out);
  EXPECT_EQ(out["activity"], "active");
  EXPECT_EQ(out["state"]["stage"], "Arriving");
  EXPECT_EQ(out["staleMark"], true) << "its stale date passed at 16:30";
  EXPECT_TRUE(out["displayFlag"].is_null()) << "the widget says nothing of a display flag";
  EXPECT_THAT(out["diagnostics"].dump(), HasSubstr("did you mean \\\"courier\\\"?"));
  const WidgetRun missing = runWith({"check", "-", "--now", now}, Json{{"courier", "Sam"}}.dump());
  EXPECT_EQ(missing.status, 65);
  EXPECT_THAT(missing.err, HasSubstr("\"stage\" is missing"));
  // A start push names its own attributes type.
  Json offerStart = start;
  offerStart["aps"]["attributes-type"] = "OfferActivityAttributes";
  EXPECT_THAT(runWith({"check", "-", "--now", now}, offerStart.dump()).err, HasSubstr("\"DeliveryAttributes\""));

  // Drawn in every presentation, with no range to count over.
  const WidgetRun drawn = runWith({"render", file("state.json", state.dump()), "--now", now, "--format", "svg", "--out",
                                   (dir / "out").string(), "--json"});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(Json::parse(drawn.out)["files"].size(), 5u);

  // Played out: the stale date rebuilds the views, and nothing asks for an end.
  const WidgetRun played = runWith({"timeline", file("scenario.json", scenario.dump()), "--json"});
  ASSERT_EQ(played.status, 0) << played.err;
  const Json timeline = Json::parse(played.out);
  bool stale = false, updated = false;
  for (const Json& frame : timeline["frames"]) {
    stale = stale || frame["staleMark"] == true;
    if (frame["at"] == "2026-12-16T16:00:00Z") {
      updated = frame["presentations"]["lockScreen"]["texts"] == Json::array({"Arriving"});
    }
  }
  EXPECT_TRUE(stale);
  EXPECT_TRUE(updated) << played.out;

  // Without a preview of its own, there is no example to show.
  const WidgetRun example = runWith({"check", "--now", now});
  EXPECT_EQ(example.status, 64);
  EXPECT_THAT(example.err, HasSubstr("no example"));
}

} // namespace
