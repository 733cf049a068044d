#include "views/offer_time_capsule.hpp"
#include "views/offer_timer_text.hpp"

#include "platform/system/date.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/font.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>

// Named, so that files built together (CI joins them) keep their own names.
namespace views_timer_test {
namespace {

using namespace views_test;
using Json = views_test::Json;
using offer::clockText;
using offer::ContentState;
using offer::OfferTimeCapsule;
using offer::OfferTimerText;
using platform::system::ScopedClock;
namespace ui = platform::toolkit;

TEST(ClockText, RoundsUpToWholeSecondsAndShowsHoursFromAnHourOn) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0:00"},
      {59.2, "1:00"},
      {3599, "59:59"},
      {3599.5, "1:00:00"},
      {3600, "1:00:00"},
      {3661, "1:01:01"},
      {90000, "25:00:00"}, // hours are not wrapped
      {-0.5, "0:00"},
      {-5, "0:00"},
      // Outside a 64-bit count of seconds: defined results, never UB.
      {std::nan(""), "0:00"},
      {-inf, "0:00"},
      {-1e300, "0:00"},
      {inf, "2562047788015215:30:07"}, // INT64_MAX seconds
      {1e300, "2562047788015215:30:07"},
      {9223372036854775808.0, "2562047788015215:30:07"}, // 2^63, the first value that does not fit
      {9223372036854774784.0, "2562047788015215:13:04"}, // the largest double below 2^63 fits as it is
  };
  for (const Case& c : cases)
    EXPECT_EQ(clockText(c.seconds), c.text) << c.seconds;
}

// The timer's tree: a hidden sizing text with the shown text laid over its
// trailing edge.
Json timerBody(const std::string& sizing, const Json& shown) {
  Json body = R"({"view": "Text",
    "attributes": [{"font": {"size": 14, "weight": "bold", "design": null, "monospacedDigit": true}}],
    "modifiers": [{"hidden": true}, {"overlay": {"alignment": "trailing"}}]})"_json;
  body["verbatim"] = sizing;
  body["modifiers"][1]["overlay"]["content"] = shown;
  return body;
}

Json countdown(double lower, double upper) {
  Json shown = R"({"view": "TimerText", "pauseTime": null, "countsDown": true, "showsHours": true,
    "attributes": [{"font": {"size": 14, "weight": "bold", "design": null, "monospacedDigit": true}}],
    "modifiers": [{"multilineTextAlignment": "trailing"}]})"_json;
  shown["timerInterval"] = Json{{"lower", lower}, {"upper", upper}};
  return shown;
}

const Json frozenZero = R"({"view": "Text", "verbatim": "0:00",
  "attributes": [{"font": {"size": 14, "weight": "bold", "design": null, "monospacedDigit": true}}]})"_json;

TEST(OfferTimerText, SizesByTheTimeLeftAtBuildAndCountsOverTheOrderedRange) {
  const ui::Font font = ui::Font::system(14, ui::FontWeight::bold).monospacedDigits();
  struct Case {
    const char* name;
    double startedAt, endsAt, now;
    bool isStale;
    Json expected;
  };
  const double s = kStartedAt, e = kEndsAt;
  const Case cases[] = {
      {"3600 s left", s, e, e - 3600, false, timerBody("00:00:00", countdown(s, e))},
      {"3599.999 s left", s, e, e - 3599.999, false, timerBody("00:00", countdown(s, e))},
      {"end passed, flag still false", s, e, e + 60, false, timerBody("00:00", countdown(s, e))},
      {"flag set with two hours left", s, e, s, true, timerBody("00:00:00", frozenZero)},
      {"flag set after the end", s, e, e + 60, true, timerBody("00:00", frozenZero)},
      {"startedAt after endsAt", e + 600, e, s, false, timerBody("00:00:00", countdown(e, e))},
      {"startedAt equal to endsAt", e, e, s, false, timerBody("00:00:00", countdown(e, e))},
  };
  for (const Case& c : cases) {
    ScopedClock clock{Date(c.now)};
    const ContentState state{Date(c.startedAt), Date(c.endsAt), "$4.99/week", "50% OFF"};
    const Json view = tree(OfferTimerText{state, c.isStale, font});
    EXPECT_EQ(view["body"], c.expected) << c.name;
    EXPECT_EQ(view["fields"],
              (Json{{"state", stateJson(state)},
                    {"isStale", c.isStale},
                    {"font", {{"size", 14}, {"weight", "bold"}, {"design", nullptr}, {"monospacedDigit", true}}}}))
        << c.name;
  }
}

TEST(OfferTimeCapsule, WrapsTheTimerInItsPillAndPassesTheFlagOnlyToIt) {
  ScopedClock clock{Date(kStartedAt)};
  for (const bool isStale : {false, true}) {
    Json expected = R"({
      "view": "OfferTimeCapsule",
      "fields": {"state": "$state", "isStale": "$flag", "size": 14},
      "body": {"view": "HStack", "alignment": "center", "spacing": 5, "children": [
        {"view": "Image", "systemName": "clock",
         "modifiers": [{"font": {"size": 12, "weight": "semibold", "design": null, "monospacedDigit": false}},
                       {"foregroundColor": "$white85"}]},
        {"view": "OfferTimerText",
         "fields": {"state": "$state", "isStale": "$flag",
                    "font": {"size": 14, "weight": "bold", "design": null, "monospacedDigit": true}},
         "modifiers": [{"foregroundColor": "$white"}]}],
       "modifiers": [{"padding": {"edges": "horizontal", "length": 10}},
                     {"padding": {"edges": "vertical", "length": 5}},
                     {"background": {"alignment": "center",
                                     "content": {"view": "Capsule", "style": "continuous", "fill": "$capsuleFill"}}}]}
    })"_json;
    expected = expand(expected, {{"$state", stateJson(sampleState())}, {"$flag", isStale}});

    const Json capsule = tree(OfferTimeCapsule{sampleState(), isStale, 14});
    EXPECT_EQ(withoutComponentBodies(capsule["body"]), expected["body"]) << "isStale " << isStale;
    EXPECT_EQ(capsule["fields"], expected["fields"]);
    // The timer inside is exactly the component built on its own.
    EXPECT_EQ(capsule["body"]["children"][1]["body"],
              tree(OfferTimerText{sampleState(), isStale,
                                  ui::Font::system(14, ui::FontWeight::bold).monospacedDigits()})["body"]);
  }
}

} // namespace
} // namespace views_timer_test
