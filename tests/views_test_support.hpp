#pragma once

// Helpers shared by the view and presentation tree tests.

#include "platform/system/date.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/view.hpp"
#include "state/offer_activity_attributes.hpp"
#include "views/state_fields.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace views_test {

using Json = nlohmann::json;
using platform::system::Date;

// Trees are compared as plain (unordered) JSON so that the expected trees can
// be written as literals; the order that matters (children, attributes,
// modifiers) lives in arrays and still counts.
inline Json tree(const platform::toolkit::View& view) { return Json(platform::toolkit::toJson(view)); }

// 2026-12-16T15:00:00Z and two hours later.
inline constexpr double kStartedAt = 819126000;
inline constexpr double kEndsAt = 819133200;

inline offer::ContentState sampleState(std::optional<std::string> percent = "50% OFF") {
  return offer::ContentState{.startedAt = Date(kStartedAt),
                             .endsAt = Date(kEndsAt),
                             .perWeekText = "$4.99/week",
                             .percentOffText = std::move(percent)};
}

// The state as the components dump it among their fields: read from the
// state's own declaration of its fields, so a new field changes no test.
inline Json stateJson(const offer::ContentState& s) { return Json::parse(offer::stateFields(s).dump()); }

// Expected trees name their colours ("$accent") rather than repeat the
// channels; the channels are written out here, once, to the last bit, and the
// palette test checks the accessors against the same numbers. A test may name
// further values of its own ("$state", "$flag").
using Values = std::map<std::string, Json>;

inline Json colour(double r, double g, double b, double a) {
  return Json{{"red", r}, {"green", g}, {"blue", b}, {"opacity", a}};
}

inline const Values& colours() {
  static const Values named{
      {"$white", colour(1, 1, 1, 1)},
      {"$white85", colour(1, 1, 1, 0.85)},
      {"$accent", colour(0.1843137254901961, 0.4823529411764706, 1, 1)},
      {"$secondaryText", colour(0.6039215686274509, 0.6078431372549019, 0.6392156862745098, 1)},
      {"$capsuleFill", colour(1, 1, 1, 0.12)},
      {"$track", colour(1, 1, 1, 0.14)},
      {"$background", colour(0.06274509803921569, 0.06666666666666667, 0.08235294117647059, 0.94)},
  };
  return named;
}

// Replaces every "$name" string in an expected tree by its value.
inline Json expand(Json expected, const Values& values = {}) {
  if (expected.is_string()) {
    const std::string& s = expected.get_ref<const std::string&>();
    if (s.empty() || s[0] != '$') return expected;
    if (auto it = values.find(s); it != values.end()) return it->second;
    if (auto it = colours().find(s); it != colours().end()) return it->second;
    throw std::invalid_argument("no value named " + s);
  }
  if (expected.is_structured()) {
    for (auto& child : expected)
      child = expand(child, values);
  }
  return expected;
}

// Leaves out the bodies of the offer's components, so that a composition test
// reads as which components were placed with which fields and modifiers; each
// component's body has its own tests.
inline Json withoutComponentBodies(Json j) {
  static const std::set<std::string> components{"OfferBadgeRow",    "OfferShortPercent", "OfferTimerText",
                                                "OfferTimeCapsule", "OfferMessageRow",   "OfferProgressLine"};
  if (j.is_object() && j.contains("view") && j["view"].is_string() && components.count(j["view"].get<std::string>())) {
    j.erase("body");
  }
  if (j.is_structured()) {
    for (auto& child : j)
      child = withoutComponentBodies(child);
  }
  return j;
}

} // namespace views_test
