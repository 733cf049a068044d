#include "views/offer_message_row.hpp"

#include "platform/system/date.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views_test_support.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

// Named, so that files built together (CI joins them) keep their own names.
namespace views_message_row_test {
namespace {

using namespace views_test;
using Json = views_test::Json;
using offer::ContentState;
using offer::OfferMessageRow;

// The row's body at any scale and in either form; what tells them apart is named.
const Json body = R"({
  "view": "HStack", "alignment": "center", "spacing": 12, "children": [
    {"view": "VStack", "alignment": "leading", "spacing": 3, "children": [
       {"view": "Text", "verbatim": "$headline",
        "attributes": [{"font": {"size": "$titleSize", "weight": "bold", "design": null, "monospacedDigit": false}},
                       {"foregroundColor": "$white"}],
        "modifiers": [{"lineLimit": "$titleLines"}, {"minimumScaleFactor": "$titleScale"},
                      {"fixedSize": {"horizontal": false, "vertical": true}}]},
       {"view": "Text", "verbatim": "Your first model is waiting",
        "attributes": [{"font": {"size": "$subtitleSize", "weight": null, "design": null, "monospacedDigit": false}},
                       {"foregroundColor": "$secondaryText"}],
        "modifiers": [{"lineLimit": 1}, {"minimumScaleFactor": 0.8}]}],
     "modifiers": [{"flexibleFrame": {"minWidth": null, "idealWidth": null, "maxWidth": "infinity",
                                      "minHeight": null, "idealHeight": null, "maxHeight": null,
                                      "alignment": "leading"}}]},
    {"view": "ZStack", "alignment": "center", "children": [
       {"view": "Circle", "fill": "$accent"},
       {"view": "Image", "systemName": "chevron.right",
        "modifiers": [{"font": {"size": "$chevronSize", "weight": "bold", "design": null, "monospacedDigit": false}},
                      {"foregroundColor": "$white"}]}],
     "modifiers": [{"frame": {"width": "$circle", "height": "$circle", "alignment": "center"}}]}]
})"_json;

TEST(OfferMessageRow, BuildsBothScalesInLiveAndEndedForm) {
  // The sizes, lines and circle a row is given appear in its tree as given;
  // the headline, its shrink and the chevron's size are the row's own.
  struct Case {
    const char* name;
    OfferMessageRow row;
    const char* headline;
    double titleScale;
    double chevronSize;
  };
  const Case cases[] = {
      {"lock screen, live", OfferMessageRow{sampleState(), false, 20, 2, 14.5, 34, false},
       "Your 3D studio is almost ready", 1.0, 14.28},
      {"island, ended", OfferMessageRow{sampleState(), true, 16, 1, 13, 28, true}, "Offer ended", 0.85, 11.76},
  };
  for (const Case& c : cases) {
    const Json view = tree(c.row);
    const OfferMessageRow& r = c.row;
    const Values form{{"$headline", c.headline},     {"$titleSize", r.titleSize},       {"$titleLines", r.titleLines},
                      {"$titleScale", c.titleScale}, {"$subtitleSize", r.subtitleSize}, {"$chevronSize", c.chevronSize},
                      {"$circle", r.circle}};
    EXPECT_EQ(view["body"], expand(body, form)) << c.name;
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
      ContentState{.startedAt = Date(kEndsAt),
                   .endsAt = Date(kStartedAt),
                   .perWeekText = ""}, // inverted, ended long ago, no texts
      ContentState{.startedAt = Date(0), .endsAt = Date(1e12), .perWeekText = "€1/wk", .percentOffText = "  "},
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
} // namespace views_message_row_test
