#include "views/offer_message_row.hpp"

#include "views_test_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace views_test;
using offer::ContentState;
using offer::OfferMessageRow;

TEST(OfferMessageRow, BuildsBothScalesInLiveAndEndedForm) {
  struct Case {
    const char* name;
    OfferMessageRow row;
    Json expected;
  };
  const Case cases[] = {
      {"lock screen, live", OfferMessageRow{sampleState(), false, 20, 2, 14.5, 34, false}, R"({
        "view": "HStack", "alignment": "center", "spacing": 12, "children": [
          {"view": "VStack", "alignment": "leading", "spacing": 3, "children": [
             {"view": "Text", "verbatim": "Your 3D studio is almost ready",
              "attributes": [{"font": {"size": 20, "weight": "bold", "design": null, "monospacedDigit": false}},
                             {"foregroundColor": "$white"}],
              "modifiers": [{"lineLimit": 2}, {"minimumScaleFactor": 1.0},
                            {"fixedSize": {"horizontal": false, "vertical": true}}]},
             {"view": "Text", "verbatim": "Your first model is waiting",
              "attributes": [{"font": {"size": 14.5, "weight": null, "design": null, "monospacedDigit": false}},
                             {"foregroundColor": "$secondaryText"}],
              "modifiers": [{"lineLimit": 1}, {"minimumScaleFactor": 0.8}]}],
           "modifiers": [{"flexibleFrame": {"minWidth": null, "idealWidth": null, "maxWidth": "infinity",
                                            "minHeight": null, "idealHeight": null, "maxHeight": null,
                                            "alignment": "leading"}}]},
          {"view": "ZStack", "alignment": "center", "children": [
             {"view": "Circle", "fill": "$accent"},
             {"view": "Image", "systemName": "chevron.right",
              "modifiers": [{"font": {"size": 14.28, "weight": "bold", "design": null, "monospacedDigit": false}},
                            {"foregroundColor": "$white"}]}],
           "modifiers": [{"frame": {"width": 34, "height": 34, "alignment": "center"}}]}]
      })"_json},
      {"island, ended", OfferMessageRow{sampleState(), true, 16, 1, 13, 28, true}, R"({
        "view": "HStack", "alignment": "center", "spacing": 12, "children": [
          {"view": "VStack", "alignment": "leading", "spacing": 3, "children": [
             {"view": "Text", "verbatim": "Offer ended",
              "attributes": [{"font": {"size": 16, "weight": "bold", "design": null, "monospacedDigit": false}},
                             {"foregroundColor": "$white"}],
              "modifiers": [{"lineLimit": 1}, {"minimumScaleFactor": 0.85},
                            {"fixedSize": {"horizontal": false, "vertical": true}}]},
             {"view": "Text", "verbatim": "Your first model is waiting",
              "attributes": [{"font": {"size": 13, "weight": null, "design": null, "monospacedDigit": false}},
                             {"foregroundColor": "$secondaryText"}],
              "modifiers": [{"lineLimit": 1}, {"minimumScaleFactor": 0.8}]}],
           "modifiers": [{"flexibleFrame": {"minWidth": null, "idealWidth": null, "maxWidth": "infinity",
                                            "minHeight": null, "idealHeight": null, "maxHeight": null,
                                            "alignment": "leading"}}]},
          {"view": "ZStack", "alignment": "center", "children": [
             {"view": "Circle", "fill": "$accent"},
             {"view": "Image", "systemName": "chevron.right",
              "modifiers": [{"font": {"size": 11.76, "weight": "bold", "design": null, "monospacedDigit": false}},
                            {"foregroundColor": "$white"}]}],
           "modifiers": [{"frame": {"width": 28, "height": 28, "alignment": "center"}}]}]
      })"_json},
  };
  for (const Case& c : cases) {
    const Json view = tree(c.row);
    EXPECT_EQ(view["body"], expand(c.expected)) << c.name;
    const OfferMessageRow& r = c.row;
    EXPECT_EQ(view["fields"], (Json{{"state", stateJson(r.state)},
                                    {"isStale", r.isStale},
                                    {"titleSize", r.titleSize},
                                    {"titleLines", r.titleLines},
                                    {"subtitleSize", r.subtitleSize},
                                    {"circle", r.circle},
                                    {"titleShrinks", r.titleShrinks}}))
        << c.name;
  }
}

TEST(OfferMessageRow, FlagAloneSwitchesTheHeadlineWhateverTheState) {
  const ContentState states[] = {
      sampleState(),
      ContentState{Date(kEndsAt), Date(kStartedAt), "", std::nullopt}, // inverted, ended long ago, no texts
      ContentState{Date(0), Date(1e12), "€1/wk", "  "},
  };
  for (const bool isStale : {false, true}) {
    const Json reference = tree(OfferMessageRow{states[0], isStale, 20, 2, 14.5, 34, false})["body"];
    EXPECT_EQ(reference["children"][0]["children"][0]["verbatim"],
              isStale ? "Offer ended" : "Your 3D studio is almost ready");
    for (const ContentState& state : states) {
      EXPECT_EQ(tree(OfferMessageRow{state, isStale, 20, 2, 14.5, 34, false})["body"], reference)
          << "the row reads nothing of the state";
    }
  }
}

} // namespace
