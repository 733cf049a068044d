#include "views/offer_badge_row.hpp"

#include "views_test_support.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

// Named, so that files built together (CI joins them) keep their own names.
namespace views_badge_row_test {
namespace {

using namespace views_test;
using Json = views_test::Json;
using offer::OfferBadgeRow;

// The row in either form; the numbers that tell the forms apart are named.
const Json row = R"({
  "view": "OfferBadgeRow",
  "fields": {"percentOffText": "50% OFF", "compact": "$compact"},
  "body": {"view": "HStack", "alignment": "center", "spacing": "$spacing", "children": [
    {"view": "Text", "verbatim": "50% OFF",
     "attributes": [{"font": {"size": "$pillSize", "weight": "bold", "design": null, "monospacedDigit": false}},
                    {"foregroundColor": "$white"}],
     "modifiers": [{"lineLimit": 1},
                   {"fixedSize": {"horizontal": true, "vertical": true}},
                   {"padding": {"edges": "horizontal", "length": "$pillWidthPadding"}},
                   {"padding": {"edges": "vertical", "length": "$pillHeightPadding"}},
                   {"background": {"alignment": "center",
                                   "content": {"view": "Capsule", "style": "continuous", "fill": "$accent"}}}]},
    {"view": "Text", "verbatim": "LIMITED TIME",
     "attributes": [{"font": {"size": "$labelSize", "weight": "bold", "design": null, "monospacedDigit": false}},
                    {"tracking": 1.5},
                    {"foregroundColor": "$accent"}],
     "modifiers": [{"lineLimit": 1}, {"minimumScaleFactor": 0.7}]}]}
})"_json;

TEST(OfferBadgeRow, RegularAndCompactFormsDifferOnlyInSizesPaddingsAndSpacing) {
  struct Case {
    bool compact;
    double spacing, pillSize, pillWidthPadding, pillHeightPadding, labelSize;
  };
  const Case cases[] = {
      {false, 8, 13, 9, 4, 11},
      {true, 6, 12, 7, 3, 10},
  };
  for (const Case& c : cases) {
    const Values form{{"$compact", c.compact},
                      {"$spacing", c.spacing},
                      {"$pillSize", c.pillSize},
                      {"$pillWidthPadding", c.pillWidthPadding},
                      {"$pillHeightPadding", c.pillHeightPadding},
                      {"$labelSize", c.labelSize}};
    EXPECT_EQ(tree(OfferBadgeRow{"50% OFF", c.compact}), expand(row, form)) << "compact " << c.compact;
  }
}

TEST(OfferBadgeRow, PillShowsTheTrimmedTextWholeOrIsLeftOut) {
  struct Case {
    std::optional<std::string> percent;
    std::optional<std::string> pill; // absent: the label stands alone
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n\r\v\f ", std::nullopt},
      {"\u00A0\u2028\u0085\u3000", std::nullopt}, // no-break space, line separator, NEL, ideographic space
      {"  40% OFF \n", "40% OFF"},                // both ends trimmed, the inner space kept
      {"Save 40% today", "Save 40% today"},       // not cut at the percent sign
      {"\t-50%\nnow\u2029", "-50%\nnow"},         // inner line breaks stay
  };
  for (const Case& c : cases) {
    const std::string label = c.percent ? "\"" + *c.percent + "\"" : "absent";
    const Json row = tree(OfferBadgeRow{c.percent, false});
    EXPECT_EQ(row["fields"]["percentOffText"], c.percent ? Json(*c.percent) : Json(nullptr))
        << label << ": the field keeps the text untrimmed";
    const Json& children = row["body"]["children"];
    ASSERT_EQ(children.size(), c.pill ? 2u : 1u) << label;
    if (c.pill) {
      EXPECT_EQ(children[0]["verbatim"], *c.pill) << label;
    }
    EXPECT_EQ(children.back()["verbatim"], "LIMITED TIME") << label;
  }
}

} // namespace
} // namespace views_badge_row_test
