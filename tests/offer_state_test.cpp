#include "state/offer_activity_attributes.hpp"

#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using offer::ContentState;
using offer::OfferActivityAttributes;
using platform::system::CodingError;
using platform::system::Date;
using platform::system::JSONDecoder;
using platform::system::JSONEncoder;
using Json = platform::system::Json;
using Kind = CodingError::Kind;

ContentState sample(std::optional<std::string> percent = "50% OFF") {
  return ContentState{.startedAt = Date(787590000.25),
                      .endsAt = Date(787597200.5),
                      .perWeekText = "$4.99/week",
                      .percentOffText = std::move(percent)};
}

std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items())
    keys.push_back(k);
  return keys;
}

TEST(ContentStateCoding, WritesKeysInOrderAndLeavesAbsentPercentOut) {
  EXPECT_EQ(keysOf(JSONEncoder().encodeToJSON(sample())),
            (std::vector<std::string>{"startedAt", "endsAt", "perWeekText", "percentOffText"}));
  const Json three = JSONEncoder().encodeToJSON(sample(std::nullopt));
  EXPECT_EQ(keysOf(three), (std::vector<std::string>{"startedAt", "endsAt", "perWeekText"}));
  EXPECT_EQ(three["startedAt"], 787590000.25) << "dates are seconds since 2001, unconverted";
}

TEST(ContentStateCoding, RoundTripsEveryShapeOfRecord) {
  const ContentState cases[] = {
      sample(),
      sample(std::nullopt),
      ContentState{.startedAt = Date(10),
                   .endsAt = Date(5),
                   .perWeekText = "",
                   .percentOffText = ""}, // inverted dates and empty texts survive unchanged
      ContentState{.startedAt = Date(0.1), .endsAt = Date(0.1 + 1e-9), .perWeekText = "  ", .percentOffText = " \n"},
  };
  for (const ContentState& original : cases) {
    const std::string text = JSONEncoder().encode(original);
    const ContentState back = JSONDecoder().decode<ContentState>(text);
    EXPECT_EQ(back, original) << text;
    EXPECT_EQ(back.startedAt.timeIntervalSinceReferenceDate(), original.startedAt.timeIntervalSinceReferenceDate());
    EXPECT_EQ(back.percentOffText.has_value(), original.percentOffText.has_value()) << text;
  }
}

TEST(ContentStateCoding, AbsentAndNullPercentDecodeAsAbsentAndExtraKeysAreIgnored) {
  for (const char* text : {R"({"startedAt":1,"endsAt":2,"perWeekText":"w"})",
                           R"({"startedAt":1,"endsAt":2,"perWeekText":"w","percentOffText":null})",
                           R"({"extra":[1,2],"startedAt":1,"endsAt":2,"perWeekText":"w","zzz":{}})"}) {
    const ContentState s = JSONDecoder().decode<ContentState>(text);
    EXPECT_FALSE(s.percentOffText.has_value()) << text;
    EXPECT_EQ(s, (ContentState{.startedAt = Date(1), .endsAt = Date(2), .perWeekText = "w"})) << text;
  }
}

TEST(ContentStateCoding, ReportsTheFirstFaultWithItsKindAndPath) {
  struct Case {
    const char* json;
    Kind kind;
    const char* path;
  };
  const Case cases[] = {
      {R"({"startedAt":1,"perWeekText":"w"})", Kind::keyNotFound, "endsAt"},
      {R"({"perWeekText":"w"})", Kind::keyNotFound, "startedAt"}, // startedAt first, though endsAt is missing too
      {R"({"startedAt":null,"endsAt":2,"perWeekText":"w"})", Kind::valueNotFound, "startedAt"},
      {R"({"startedAt":"2026-12-16T15:00:00Z","endsAt":2,"perWeekText":"w"})", Kind::typeMismatch, "startedAt"},
      {R"({"startedAt":1,"endsAt":true,"perWeekText":"w"})", Kind::typeMismatch, "endsAt"},
      {R"({"startedAt":1,"endsAt":2,"perWeekText":7})", Kind::typeMismatch, "perWeekText"},
      {R"({"startedAt":1,"endsAt":2})", Kind::keyNotFound, "perWeekText"},
      {R"({"startedAt":1,"endsAt":2,"perWeekText":"w","percentOffText":50})", Kind::typeMismatch, "percentOffText"},
      {R"([1,2])", Kind::typeMismatch, ""},
  };
  for (const Case& c : cases) {
    try {
      (void)JSONDecoder().decode<ContentState>(c.json);
      ADD_FAILURE() << "decoded " << c.json;
    } catch (const CodingError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.json << ": " << e.what();
      const std::string path = e.codingPath().empty() ? "" : e.codingPath().back().stringValue;
      EXPECT_EQ(path, c.path) << c.json;
    }
  }
}

TEST(ContentStateEquality, ComparesTextsByCanonicalEquivalenceAndHashesAlike) {
  ContentState precomposed = sample("caf\u00e9 50%");
  ContentState decomposed = sample("cafe\u0301 50%");
  precomposed.perWeekText = "\u00e9";
  decomposed.perWeekText = "e\u0301";
  EXPECT_EQ(precomposed, decomposed);
  EXPECT_EQ(precomposed.hashValue(), decomposed.hashValue());
}

TEST(ContentStateEquality, DistinguishesEveryField) {
  const ContentState base = sample();
  ContentState absent = base, empty = base, started = base, ends = base, week = base;
  absent.percentOffText.reset();
  empty.percentOffText = "";
  started.startedAt = started.startedAt.addingTimeInterval(0.001);
  ends.endsAt = ends.endsAt.addingTimeInterval(-1);
  week.perWeekText = "$4.99/Week";
  for (const ContentState* other : {&absent, &empty, &started, &ends, &week})
    EXPECT_NE(base, *other);
  EXPECT_NE(absent, empty) << "absent and empty percent texts are different records";
  EXPECT_NE(absent.hashValue(), empty.hashValue());
}

TEST(ContentStateCodingKeys, MapExactStringsOnlyAndNoIntegers) {
  using Key = ContentState::CodingKeys;
  EXPECT_EQ(offer::contentStateKey("endsAt"), Key::endsAt);
  EXPECT_EQ(offer::contentStateKey("percentOffText"), Key::percentOffText);
  for (const char* text : {"EndsAt", "endsat", "endsAt ", ""})
    EXPECT_FALSE(offer::contentStateKey(text)) << text;
  for (int i : {0, 1, 3, -1})
    EXPECT_FALSE(offer::contentStateKey(i));
  EXPECT_FALSE(offer::intValue(Key::startedAt));
  EXPECT_EQ(offer::stringValue(Key::perWeekText), "perWeekText");
}

TEST(OfferActivityAttributesCoding, EncodesAnEmptyContainerAndDecodesFromAnything) {
  EXPECT_EQ(JSONEncoder().encodeToJSON(OfferActivityAttributes{}), Json::object());
  for (const Json& j : {Json::array(), Json(nullptr), Json(3), Json::object()}) {
    EXPECT_NO_THROW((void)JSONDecoder::decode<OfferActivityAttributes>(j));
  }
}

} // namespace
