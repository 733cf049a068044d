#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "platform/host/dynamic_island.hpp"
#include "simulator/stage/presentations.hpp"
#include "views/offer_badge_row.hpp"
#include "views/offer_message_row.hpp"
#include "views/offer_progress_line.hpp"
#include "views/offer_short_percent.hpp"
#include "views/offer_time_capsule.hpp"

#include "extension/offer_context.hpp"
#include "platform/host/activity.hpp"
#include "platform/host/activity_modifiers.hpp"
#include "platform/system/date.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views_test_support.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Named, so that files built together (CI joins them) keep their own names.
namespace presentations_test {
namespace {

using namespace views_test;
using Json = views_test::Json;
using offer::ContentState;
using offer::OfferActivityContext;
using platform::system::ScopedClock;
namespace host = platform::host;

// One context of each kind the host hands in, and the flag it must give.
struct FlagCase {
  const char* name;
  double now;
  std::optional<bool> staleMark;
  bool flag;
};
const FlagCase flagCases[] = {
    {"live", kStartedAt + 300, false, false},
    {"marked stale with the end ahead", kStartedAt + 300, true, true},
    {"end passed", kEndsAt + 1, false, true},
};

Json islandTree(const host::DynamicIsland& island) { return Json(simulator::toJson(simulator::build(island))); }

TEST(LockScreenPresentation, ComposesTheViewUnderTheHostModifiersInOrder) {
  const Json expected = R"({
    "view": "OfferLockScreenView",
    "fields": {"state": "$state", "isStale": "$flag"},
    "body": {"view": "VStack", "alignment": "leading", "spacing": 12, "children": [
      {"view": "HStack", "alignment": "center", "spacing": 8, "children": [
        {"view": "OfferBadgeRow", "fields": {"percentOffText": "$percent", "compact": false}},
        {"view": "Spacer", "minLength": 6},
        {"view": "OfferTimeCapsule", "fields": {"state": "$state", "isStale": "$flag", "size": 14}}]},
      {"view": "OfferMessageRow", "fields": {"state": "$state", "isStale": "$flag", "titleSize": 20, "titleLines": 2,
                                             "subtitleSize": 14.5, "circle": 34, "titleShrinks": false}},
      {"view": "OfferProgressLine", "fields": {"state": "$state", "isStale": "$flag"}}],
     "modifiers": [{"padding": {"edges": "horizontal", "length": 16}},
                   {"padding": {"edges": "top", "length": 15}},
                   {"padding": {"edges": "bottom", "length": 16}}]},
    "modifiers": [{"activityBackgroundTint": "$background"},
                  {"activitySystemActionForegroundColor": "$white"},
                  {"widgetURL": "velmorant://offer/reopen"}]
  })"_json;
  for (const std::optional<std::string>& percent :
       {std::optional<std::string>("50% OFF"), std::optional<std::string>(" \n"), std::optional<std::string>()}) {
    for (const FlagCase& c : flagCases) {
      ScopedClock clock{Date(c.now)};
      const ContentState state = sampleState(percent);
      const Json view = tree(offer::lockScreenPresentation(OfferActivityContext(state, c.staleMark)));
      // The badge row gets the text untrimmed and never the flag.
      EXPECT_EQ(withoutComponentBodies(view),
                expand(expected, {{"$state", stateJson(state)},
                                  {"$flag", c.flag},
                                  {"$percent", percent ? Json(*percent) : Json(nullptr)}}))
          << c.name;
    }
  }
}

TEST(LockScreenPresentation, ComponentsInsideAreTheComponentsBuiltOnTheirOwn) {
  ScopedClock clock{Date(kStartedAt + 300)};
  const ContentState state = sampleState();
  const Json view = tree(offer::lockScreenPresentation(OfferActivityContext(state, false)));
  const Json& body = view["body"];
  EXPECT_EQ(body["children"][0]["children"][0], tree(offer::OfferBadgeRow{state.percentOffText, false}));
  EXPECT_EQ(body["children"][0]["children"][2], tree(offer::OfferTimeCapsule{state, false, 14}));
  EXPECT_EQ(body["children"][1], tree(offer::OfferMessageRow{state, false, 20, 2, 14.5, 34, false}));
  EXPECT_EQ(body["children"][2], tree(offer::OfferProgressLine{state, false}));
}

const Json expectedIsland = R"({
  "view": "DynamicIsland",
  "expanded": [
    {"region": "leading", "priority": 0, "content":
      {"view": "OfferBadgeRow", "fields": {"percentOffText": "$percent", "compact": true},
       "modifiers": [{"padding": {"edges": "leading", "length": 6}}, {"padding": {"edges": "top", "length": 4}}]}},
    {"region": "trailing", "priority": 0, "content":
      {"view": "OfferTimeCapsule", "fields": {"state": "$state", "isStale": "$flag", "size": 13},
       "modifiers": [{"padding": {"edges": "trailing", "length": 6}}, {"padding": {"edges": "top", "length": 2}}]}},
    {"region": "bottom", "priority": 0, "content":
      {"view": "VStack", "alignment": "leading", "spacing": 8, "children": [
         {"view": "OfferMessageRow", "fields": {"state": "$state", "isStale": "$flag", "titleSize": 16, "titleLines": 1,
                                                "subtitleSize": 13, "circle": 28, "titleShrinks": true}},
         {"view": "OfferProgressLine", "fields": {"state": "$state", "isStale": "$flag"}}],
       "modifiers": [{"padding": {"edges": "horizontal", "length": 6}}, {"padding": {"edges": "top", "length": 4}}]}}],
  "compactLeading": {"view": "OfferShortPercent", "fields": {"percentOffText": "$percent", "size": 14},
                     "modifiers": [{"padding": {"edges": "leading", "length": 2}}]},
  "compactTrailing": {"view": "OfferTimerText",
                      "fields": {"state": "$state", "isStale": "$flag",
                                 "font": {"size": 14, "weight": "bold", "design": null, "monospacedDigit": true}},
                      "modifiers": [{"foregroundColor": "$white"}]},
  "minimal": {"view": "OfferShortPercent", "fields": {"percentOffText": "$percent", "size": 12}},
  "modifiers": [{"widgetURL": "velmorant://offer/reopen"}, {"keylineTint": "$accent"}]
})"_json;

TEST(DynamicIslandPresentation, BuildsEveryPresentationAndHandsTheFlagOnlyToTheStateBoundOnes) {
  for (const std::optional<std::string>& percent :
       {std::optional<std::string>("50% OFF"), std::optional<std::string>()}) {
    for (const FlagCase& c : flagCases) {
      ScopedClock clock{Date(c.now)};
      const ContentState state = sampleState(percent);
      const Json island = islandTree(offer::dynamicIslandPresentation(OfferActivityContext(state, c.staleMark)));
      EXPECT_EQ(withoutComponentBodies(island),
                expand(expectedIsland, {{"$state", stateJson(state)},
                                        {"$flag", c.flag},
                                        {"$percent", percent ? Json(*percent) : Json(nullptr)}}))
          << c.name;
    }
  }
}

TEST(DynamicIslandPresentation, PresentationBuildersKeepTheStateAndFlagOfTheirBuild) {
  // Half an hour left: the timer's box is "00:00" both now and after the end,
  // so any difference in a later run can only come from the state or the flag.
  const Date now(kEndsAt - 1800);
  std::unique_ptr<host::DynamicIsland> island;
  Json atBuild;
  {
    ScopedClock clock{now};
    auto state = std::make_unique<ContentState>(sampleState());
    auto context = std::make_unique<OfferActivityContext>(*state, false);
    island = std::make_unique<host::DynamicIsland>(offer::dynamicIslandPresentation(*context));
    atBuild = islandTree(*island);
    // What the builder was handed is gone before the host runs it again.
    context.reset();
    state.reset();
  }
  ASSERT_EQ(atBuild["compactTrailing"]["fields"]["isStale"], false);

  ScopedClock pastTheEnd{Date(kEndsAt + 3600)};
  for (int run = 0; run < 3; ++run) {
    const Json later = islandTree(*island);
    EXPECT_EQ(later, atBuild) << "run " << run << ": the flag stays the one taken at build time";
  }
  // A fresh island built now takes the ended form.
  const Json fresh = islandTree(offer::dynamicIslandPresentation(OfferActivityContext(sampleState(), false)));
  EXPECT_EQ(fresh["compactTrailing"]["fields"]["isStale"], true);
}

TEST(DynamicIslandPresentation, PresentationsHoldTheComponentsBuiltOnTheirOwn) {
  ScopedClock clock{Date(kStartedAt + 300)};
  const ContentState state = sampleState(" 40% OFF\n");
  const Json island = islandTree(offer::dynamicIslandPresentation(OfferActivityContext(state, false)));
  const Json& expanded = island["expanded"];
  EXPECT_EQ(expanded[0]["content"]["body"], tree(offer::OfferBadgeRow{state.percentOffText, true})["body"]);
  EXPECT_EQ(expanded[1]["content"]["body"], tree(offer::OfferTimeCapsule{state, false, 13})["body"]);
  EXPECT_EQ(expanded[2]["content"]["children"][0], tree(offer::OfferMessageRow{state, false, 16, 1, 13, 28, true}));
  EXPECT_EQ(expanded[2]["content"]["children"][1], tree(offer::OfferProgressLine{state, false}));
  EXPECT_EQ(island["compactLeading"]["body"], tree(offer::OfferShortPercent{state.percentOffText, 14})["body"]);
  EXPECT_EQ(island["minimal"], tree(offer::OfferShortPercent{state.percentOffText, 12}));
  EXPECT_EQ(island["compactTrailing"]["body"]["modifiers"][1]["overlay"]["content"]["view"], "TimerText");
}

} // namespace
} // namespace presentations_test
