#include "views/offer_short_percent.hpp"

#include "views_test_support.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

// Named, so that files built together (CI joins them) keep their own names.
namespace views_short_percent_test {
namespace {

using namespace views_test;
using Json = views_test::Json;
using offer::OfferShortPercent;

// The text form with a given short text at size 14.
Json textForm(const std::string& shortText) {
  Json form = R"({"view": "Text",
    "attributes": [{"font": {"size": 14, "weight": "heavy", "design": null, "monospacedDigit": false}},
                   {"foregroundColor": "$accent"}],
    "modifiers": [{"lineLimit": 1}, {"minimumScaleFactor": 0.6}]})"_json;
  form["verbatim"] = shortText;
  return expand(form);
}

TEST(OfferShortPercent, CutsTheTrimmedTextAfterItsFirstPercentSign) {
  struct Case {
    std::string percent;
    std::string shortText;
  };
  const Case cases[] = {
      {"40% OFF", "40%"},
      {"Save 40% today", "Save 40%"},
      {"-50%", "-50%"},
      {" \n30 % off", "30 %"}, // the cut is made after trimming
      {"100%%", "100%"},
      {"%", "%"},
      {"HALF PRICE", "HALF PRICE"},
      {"\t 25% \u00A0", "25%"},
      // A percent sign carrying a combining mark is another character.
      {"50%\u0301 OFF", "50%\u0301 OFF"},
      {"50%\u0301 then 20% more", "50%\u0301 then 20%"},
  };
  for (const Case& c : cases) {
    const Json view = tree(OfferShortPercent{c.percent, 14});
    EXPECT_EQ(view["fields"], (Json{{"percentOffText", c.percent}, {"size", 14}})) << c.percent;
    EXPECT_EQ(view["body"], textForm(c.shortText)) << c.percent;
  }
}

TEST(OfferShortPercent, ShowsTheClockSymbolWhenThereIsNoPercentText) {
  const Json symbol = expand(R"({"view": "Image", "systemName": "clock.fill",
    "modifiers": [{"font": {"size": 12, "weight": "semibold", "design": null, "monospacedDigit": false}},
                  {"foregroundColor": "$accent"}]})"_json);
  for (const std::optional<std::string>& percent :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t\r\n \u2028")}) {
    EXPECT_EQ(tree(OfferShortPercent{percent, 12})["body"], symbol) << (percent ? "\"" + *percent + "\"" : "absent");
  }
}

} // namespace
} // namespace views_short_percent_test
