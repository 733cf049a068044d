#include "views/offer_progress_line.hpp"

#include "platform/system/date.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Named, so that files built together (CI joins them) keep their own names.
namespace views_progress_line_test {
namespace {

using namespace views_test;
using Json = views_test::Json;
using offer::ContentState;
using offer::OfferProgressLine;
using platform::system::ScopedClock;

// The line with the given layers over its 4-point capsule frame.
Json line(const std::vector<Json>& layers) {
  Json body = expand(R"({"view": "ZStack", "alignment": "leading",
    "modifiers": [{"frame": {"width": null, "height": 4, "alignment": "center"}},
                  {"clipShape": {"shape": "Capsule", "style": "continuous"}}]})"_json);
  body["children"] = layers;
  return body;
}

const Json track = expand(R"({"view": "Capsule", "style": "continuous", "fill": "$track"})"_json);

Json bar(double lower, double upper) {
  Json b = expand(R"({"view": "ProgressView", "countsDown": true,
    "label": {"view": "EmptyView"}, "currentValueLabel": {"view": "EmptyView"},
    "modifiers": [{"progressViewStyle": "linear"}, {"tint": "$accent"}]})"_json);
  b["timerInterval"] = Json{{"lower", lower}, {"upper", upper}};
  return b;
}

TEST(OfferProgressLine, ShowsTheBarOverTheOrderedRangeUntilTheFlagIsSet) {
  struct Case {
    const char* name;
    ContentState state;
    bool isStale;
    Json expected;
  };
  const double s = kStartedAt, e = kEndsAt;
  const Case cases[] = {
      {"live", sampleState(), false, line({track, bar(s, e)})},
      {"ended: the track alone", sampleState(), true, line({track})},
      {"startedAt after endsAt", ContentState{.startedAt = Date(e + 600), .endsAt = Date(e), .perWeekText = "w"}, false,
       line({track, bar(e, e)})},
      {"startedAt equal to endsAt", ContentState{.startedAt = Date(e), .endsAt = Date(e), .perWeekText = "w"}, false,
       line({track, bar(e, e)})},
      {"ended with inverted dates", ContentState{.startedAt = Date(e + 600), .endsAt = Date(e), .perWeekText = "w"},
       true, line({track})},
  };
  for (const Case& c : cases) {
    const Json view = tree(OfferProgressLine{c.state, c.isStale});
    EXPECT_EQ(view["body"], c.expected) << c.name;
    EXPECT_EQ(view["fields"], (Json{{"state", stateJson(c.state)}, {"isStale", c.isStale}})) << c.name;
  }
}

TEST(OfferProgressLine, ReadsNoClock) {
  Json first;
  {
    ScopedClock clock{Date(kStartedAt)};
    first = tree(OfferProgressLine{sampleState(), false});
  }
  ScopedClock later{Date(kEndsAt + 86400)};
  EXPECT_EQ(tree(OfferProgressLine{sampleState(), false}), first);
}

} // namespace
} // namespace views_progress_line_test
