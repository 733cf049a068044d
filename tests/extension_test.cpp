#include "extension/display_flag.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "extension/offer_context.hpp"
#include "extension/reopen_url.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "state/offer_activity_attributes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sys = platform::system;
using offer::ContentState;
using offer::OfferActivityContext;
using sys::Date;

TEST(DisplayFlag, FollowsTheStaleMarkFrom16_2AndEndsAtOtherwise) {
  const Date now(800000000);
  struct Case {
    const char* name;
    sys::OperatingSystemVersion version;
    double endsIn;
    std::optional<bool> staleMark;
    double startedIn;
    bool flag;
  };
  const Case cases[] = {
      {"at endsAt itself the offer has ended", {17, 0, 0}, 0, false, -60, true},
      {"a second before the end", {17, 0, 0}, 1, false, -60, false},
      {"just past the end", {17, 0, 0}, -0.001, false, -60, true},
      {"end passed, stale mark irrelevant", {17, 0, 0}, -3600, true, -7200, true},
      {"stale mark on 16.2 a day ahead", {16, 2, 0}, 86400, true, -60, true},
      {"no stale mark before 16.2", {16, 1, 0}, 86400, std::nullopt, -60, false},
      {"16.1 still honours the end", {16, 1, 0}, -1, std::nullopt, -60, true},
      {"startedAt after endsAt plays no part", {17, 0, 0}, 60, false, 600, false},
  };
  for (const Case& c : cases) {
    const sys::ScopedSystemVersion version(c.version);
    sys::ScopedClock clock(now);
    const OfferActivityContext context(ContentState{.startedAt = now.addingTimeInterval(c.startedIn),
                                                    .endsAt = now.addingTimeInterval(c.endsIn),
                                                    .perWeekText = "w"},
                                       c.staleMark);
    EXPECT_EQ(offer::displayFlag(context), c.flag) << c.name;
  }
}

TEST(DisplayFlag, IsASnapshotOfTheClockWhenTaken) {
  const Date now(800000000);
  const OfferActivityContext context(
      ContentState{.startedAt = now, .endsAt = now.addingTimeInterval(1), .perWeekText = "w", .percentOffText = "10%"},
      false);
  {
    sys::ScopedClock clock(now);
    EXPECT_FALSE(offer::displayFlag(context));
  }
  sys::ScopedClock later(now.addingTimeInterval(2));
  EXPECT_TRUE(offer::displayFlag(context));
}

TEST(ReopenURL, IsTheOfferLinkMadeOnceForEveryCaller) {
  std::vector<const sys::URL*> seen(16);
  std::vector<std::thread> threads;
  for (auto& slot : seen)
    threads.emplace_back([&slot] { slot = &offer::reopenURL(); });
  for (auto& t : threads)
    t.join();
  for (const sys::URL* url : seen)
    EXPECT_EQ(url, seen.front()) << "every caller shares one value";
  EXPECT_TRUE(offer::reopenURLMade());
  const sys::URL& url = offer::reopenURL();
  EXPECT_EQ(url.absoluteString(), "velmorant://offer/reopen");
  EXPECT_EQ(url.scheme(), "velmorant");
  EXPECT_EQ(url.host(), "offer");
  EXPECT_EQ(url.path(), "/reopen");
}

TEST(OfferActivityBundle, ListsOneWidgetThatDecodesOfferStates) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  ASSERT_EQ(widgets.size(), 1u);
  const auto decoded = widgets.front().decode(sys::Json{{"startedAt", 1.0}, {"endsAt", 2.0}, {"perWeekText", "w"}}, {});
  EXPECT_EQ(decoded.state.dump(), R"({"startedAt":1.0,"endsAt":2.0,"perWeekText":"w"})");
  ASSERT_TRUE(widgets.front().preview);
  const sys::Json preview = widgets.front().preview(Date(100));
  EXPECT_EQ(preview["startedAt"], 100.0);
  EXPECT_EQ(preview["endsAt"], 7300.0);
}

} // namespace
