// The rulebook and the verdicts that rest on it: every row has a source or is
// a model, the documents made from it are current, and the verdicts a device
// gives come out of the command line as it gives them.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::system::Json;
using testing::HasSubstr;
using testing::Not;
using testing_support::CliRun;
using testing_support::runCli;

std::string readDoc(const std::string& name) {
  std::ifstream f(std::string(OFFER_DOCS_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Rulebook, DocumentsAreWhatTheCommandPrints) {
  const CliRun rules = runCli({"rules", "--format", "markdown"});
  ASSERT_EQ(rules.status, 0) << rules.err;
  EXPECT_EQ(readDoc("device-rules.md"), rules.out)
      << "docs/device-rules.md is out of date: offer-activity rules --format markdown > docs/device-rules.md";
  const CliRun codes = runCli({"rules", "--codes", "--format", "markdown"});
  ASSERT_EQ(codes.status, 0) << codes.err;
  EXPECT_THAT(readDoc("diagnostics.md"), HasSubstr(codes.out))
      << "the codes table of docs/diagnostics.md is out of date: offer-activity rules --codes --format markdown";
}

TEST(Rulebook, EveryRowHasASourceOrIsAModelAndEveryCodeNamesRowsThatExist) {
  const Json rows = Json::parse(runCli({"rules", "--json"}).out).at("rules");
  std::set<std::string> ids;
  for (const Json& row : rows) {
    SCOPED_TRACE(row.dump());
    EXPECT_TRUE(ids.insert(row.at("id").get<std::string>()).second) << "two rows share an id";
    EXPECT_FALSE(row.at("value").get<std::string>().empty());
    EXPECT_FALSE(row.at("basis").get<std::string>().empty());
    if (row.at("model").get<bool>()) {
      EXPECT_TRUE(row.at("source").is_null());
    } else {
      EXPECT_TRUE(row.at("source").get<std::string>().starts_with("https://"));
    }
  }
  for (const simulator::CodeInfo& code : simulator::codeRegistry()) {
    EXPECT_FALSE(code.ruleIds().empty()) << code.code << " names no rule";
    for (std::string_view id : code.ruleIds())
      EXPECT_TRUE(ids.count(std::string(id))) << code.code << " names " << id;
  }
}

// A run's findings, each as "code" with its severity and whether it rests
// on a model.
struct Finding {
  std::string code, severity, message;
  std::optional<std::string> path;
  bool model;
};
std::vector<Finding> findingsOf(const std::string& out) {
  std::vector<Finding> found;
  const Json doc = Json::parse(out);
  for (const Json& d : doc.at("diagnostics")) {
    found.push_back(Finding{d.at("code"), d.at("severity"), d.at("message"),
                            d.at("path").is_string() ? std::optional<std::string>(d.at("path")) : std::nullopt,
                            d.at("model")});
  }
  return found;
}
const Finding* find(const std::vector<Finding>& findings, const std::string& code) {
  for (const Finding& f : findings) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

Json verdictState(double endsAt = 819133200) {
  return Json{
      {"startedAt", 819126000}, {"endsAt", endsAt}, {"perWeekText", "$4.99/week"}, {"percentOffText", "50% OFF"}};
}
Json push(const std::string& event, double timestamp, std::optional<Json> content, Json extra = Json::object()) {
  Json aps{{"timestamp", timestamp}, {"event", event}};
  if (content) aps["content-state"] = *content;
  if (event == "start") {
    aps.update({{"attributes-type", "OfferActivityAttributes"},
                {"attributes", Json::object()},
                {"alert", {{"title", "Offer"}, {"body", "50% off"}}}});
  }
  aps.update(extra);
  return Json{{"aps", aps}};
}
constexpr double t1500 = 1797433200; // 2026-12-16T15:00:00Z

class DeviceVerdicts : public testing_support::ScratchDirTest {
protected:
  CliRun check(const std::string& bytes, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"check", file("input.json", bytes), "--now", "2026-12-16T15:05:00Z", "--json"};
    args.insert(args.end(), more.begin(), more.end());
    return runCli(args);
  }
  CliRun timeline(const Json& scenario, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"timeline", file("scenario.json", scenario.dump()), "--json"};
    args.insert(args.end(), more.begin(), more.end());
    return runCli(args);
  }
};

// The wrong verdicts a new user met, each now as the device gives it.
TEST_F(DeviceVerdicts, AreGivenAsTheDeviceGivesThem) {
  // A compact payload as a default Python encoder writes it: every "é" an escape.
  std::string escaped = "4,99 \\u20ac ";
  for (int i = 0; i < 694; ++i)
    escaped += "\\u00e9";
  const std::string compact =
      R"({"aps":{"timestamp":1797433200,"event":"update","content-state":{"startedAt":819126000,)"
      R"("endsAt":819133200,"perWeekText":")" +
      escaped + R"(","percentOffText":"50% OFF"}}})";
  ASSERT_GT(compact.size(), 4096u);
  ASSERT_LT(platform::system::jsonText(Json::parse(compact)).size(), 4096u);

  struct Case {
    const char* name;
    std::function<CliRun()> run;
    int status;
    std::function<void(const std::vector<Finding>&, const Json&)> verdict;
  };
  const Case cases[] = {
      {"1. the limit counts the escapes as sent", [&] { return check(compact, {"--strict"}); }, 65,
       [](const auto& f, const Json&) {
         ASSERT_TRUE(find(f, "payload.tooLarge"));
         EXPECT_EQ(find(f, "payload.tooLarge")->severity, "error");
         EXPECT_THAT(find(f, "payload.tooLarge")->message, HasSubstr("even compact"));
       }},
      {"1. over by its spacing alone: the service refuses these bytes, compact it could send them",
       [&] {
         Json spaced = push("update", t1500, verdictState());
         for (int i = 0; i < 300; ++i)
           spaced["campaign"]["segments"].push_back(1000 + i);
         return check(spaced.dump(4), {"--strict"});
       },
       1,
       [](const auto& f, const Json&) {
         EXPECT_FALSE(find(f, "payload.tooLarge"));
         ASSERT_TRUE(find(f, "payload.compactSize"));
         EXPECT_EQ(find(f, "payload.compactSize")->severity, "warning");
         EXPECT_THAT(find(f, "payload.compactSize")->message, HasSubstr("the service refuses these bytes; compact"));
       }},
      {"2. 16.0 shows nothing",
       [&] {
         return check(push("update", t1500, verdictState()).dump(), {"--system-version", "16.0"});
       },
       0,
       [](const auto& f, const Json& out) {
         EXPECT_EQ(
             std::count_if(f.begin(), f.end(), [](const Finding& x) { return x.code == "system.noLiveActivities"; }),
             1);
         EXPECT_THAT(find(f, "system.noLiveActivities")->message, HasSubstr("16.1"));
         EXPECT_TRUE(out.at("activity").is_null());
       }},
      {"2. a scenario on 15.0 shows nothing",
       [&] {
         return timeline(Json{
             {"systemVersion", "15.0"},
             {"start", {{"at", "2026-12-16T15:00:00Z"}, {"content-state", verdictState()}}},
             {"pushes",
              {{{"receivedAt", "2026-12-16T16:00:00Z"}, {"payload", push("update", t1500 + 3600, verdictState())}}}}});
       },
       0,
       [](const auto& f, const Json& out) {
         EXPECT_EQ(
             std::count_if(f.begin(), f.end(), [](const Finding& x) { return x.code == "system.noLiveActivities"; }),
             1);
         EXPECT_FALSE(find(f, "lifecycle.ignoredPush"));
         for (const Json& frame : out.at("frames"))
           EXPECT_TRUE(frame.at("activity").is_null());
       }},
      {"2. an iPad on 16.4 shows nothing",
       [&] {
         return check(verdictState().dump(), {"--system-version", "16.4", "--device", "ipad-11"});
       },
       0,
       [](const auto& f, const Json&) {
         ASSERT_TRUE(find(f, "system.noLiveActivities"));
         EXPECT_THAT(find(f, "system.noLiveActivities")->message, HasSubstr("17.0"));
       }},
      {"3. a stale date past on arrival",
       [&] {
         return check(push("update", t1500, verdictState(819136800), {{"stale-date", t1500 - 60}}).dump());
       },
       0,
       [](const auto& f, const Json&) {
         ASSERT_TRUE(find(f, "lifecycle.endedWhileRunning"));
         EXPECT_EQ(find(f, "lifecycle.endedWhileRunning")->severity, "warning");
         EXPECT_FALSE(find(f, "lifecycle.staleBeforeEnd"));
       }},
      {"4. an end without content keeps the stale date",
       [&] {
         return timeline(
             Json{{"start",
                   {{"at", "2026-12-16T15:00:00Z"}, {"content-state", verdictState()}, {"stale-date", t1500 + 7200}}},
                  {"pushes",
                   {{{"receivedAt", "2026-12-16T16:00:00Z"}, {"payload", push("end", t1500 + 3600, std::nullopt)}}}}});
       },
       0,
       [](const auto& f, const Json& out) {
         EXPECT_FALSE(find(f, "lifecycle.liveAfterEnd"));
         // Past the offer's end the ended card reads as ended: the stale date rebuilt it.
         bool staleAfterEnd = false;
         for (const Json& frame : out.at("frames")) {
           if (frame.at("at") == "2026-12-16T17:00:01Z") staleAfterEnd = frame.at("staleMark") == true;
         }
         EXPECT_TRUE(staleAfterEnd);
       }},
      {"4. no fix that is already there",
       [&] {
         return timeline(
             Json{{"systemVersion", "16.1"},
                  {"start",
                   {{"at", "2026-12-16T15:00:00Z"}, {"content-state", verdictState()}, {"stale-date", t1500 + 7200}}}});
       },
       0,
       [](const auto& f, const Json&) {
         ASSERT_TRUE(find(f, "lifecycle.liveAfterEnd"));
         EXPECT_THAT(find(f, "lifecycle.liveAfterEnd")->message, Not(HasSubstr("a stale-date at")));
         EXPECT_THAT(find(f, "lifecycle.liveAfterEnd")->message, HasSubstr("an update or end push"));
       }},
      {"5. a start knows the system's end",
       [&] { return check(push("start", t1500, verdictState(819126000 + 36000)).dump()); }, 0,
       [](const auto& f, const Json&) { EXPECT_TRUE(find(f, "lifecycle.systemEndsFirst")); }},
      {"6. an unknown state key is a note, a near miss a warning",
       [&] {
         Json p = push("update", t1500, verdictState());
         p["aps"]["content-state"]["colour"] = "red";
         p["aps"]["content-state"]["percentOfText"] = "40% OFF";
         return check(p.dump());
       },
       0,
       [](const auto& f, const Json&) {
         std::map<std::string, std::string> severities;
         for (const Finding& x : f) {
           if (x.code == "state.unknownKey") severities[*x.path] = x.severity;
         }
         EXPECT_EQ(severities["/aps/content-state/colour"], "note");
         EXPECT_EQ(severities["/aps/content-state/percentOfText"], "warning");
       }},
      {"6. a retried push is a note",
       [&] {
         const Json update = push("update", t1500 + 600, verdictState());
         return timeline(Json{{"start", {{"at", "2026-12-16T15:00:00Z"}, {"content-state", verdictState()}}},
                              {"pushes",
                               {{{"receivedAt", "2026-12-16T15:10:00Z"}, {"payload", update}},
                                {{"receivedAt", "2026-12-16T15:10:05Z"}, {"payload", update}}}}});
       },
       0,
       [](const auto& f, const Json&) {
         ASSERT_TRUE(find(f, "lifecycle.repeatedPush"));
         EXPECT_EQ(find(f, "lifecycle.repeatedPush")->severity, "note");
         EXPECT_FALSE(find(f, "lifecycle.ignoredPush"));
       }},
      {"6. deep app keys within the limit are no error",
       [&] {
         std::string deep = "0";
         for (int i = 0; i < 200; ++i)
           deep = "[" + deep + "]";
         return check(R"({"app":)" + deep + R"(,"aps":)" + push("update", t1500, verdictState()).at("aps").dump() + "}",
                      {"--strict"});
       },
       1,
       [](const auto& f, const Json& out) {
         EXPECT_FALSE(find(f, "payload.invalidJSON"));
         EXPECT_EQ(out.at("activity"), "active");
       }},
      {"6. findings on modelled pixels are notes of the model",
       [&] {
         return check(verdictState().dump(), {"--surfaces", "always-on,standby-night", "--strict"});
       },
       1,
       [](const auto& f, const Json& out) {
         for (const Json& d : out.at("diagnostics")) {
           const Json& p = d.at("presentation");
           if ((p == "alwaysOn" || p == "standbyNight") && d.at("code") == "a11y.contrast") {
             EXPECT_EQ(d.at("severity"), "note");
             EXPECT_TRUE(d.at("model").get<bool>());
           }
         }
         ASSERT_TRUE(find(f, "island.inBetweenHeight"));
         EXPECT_TRUE(find(f, "island.inBetweenHeight")->model);
       }},
      {"7. APS",
       [&] {
         return check(Json{{"APS", push("update", t1500, verdictState()).at("aps")}}.dump());
       },
       65,
       [](const auto& f, const Json&) {
         ASSERT_EQ(f.size(), 1u);
         EXPECT_EQ(f[0].code, "payload.noAps");
         EXPECT_THAT(f[0].message, HasSubstr("did you mean \"aps\""));
       }},
      {"7. Aps",
       [&] {
         return check(Json{{"Aps", push("update", t1500, verdictState()).at("aps")}}.dump());
       },
       65,
       [](const auto& f, const Json&) {
         ASSERT_EQ(f.size(), 1u);
         EXPECT_EQ(f[0].code, "payload.noAps");
       }},
      {"7. wrapped for another service",
       [&] {
         return check(
             Json{{"message", {{"token", "x"}, {"apns", {{"payload", push("update", t1500, verdictState())}}}}}}
                 .dump());
       },
       65,
       [](const auto& f, const Json&) {
         ASSERT_EQ(f.size(), 1u);
         EXPECT_EQ(f[0].code, "payload.noAps");
         EXPECT_THAT(f[0].message, HasSubstr("/message/apns/payload/aps"));
         EXPECT_THAT(f[0].message, Not(HasSubstr("startedAt")));
       }},
      {"8. a UNIX date beyond the calendar is no count since 2001",
       [&] { return check(push("update", 1e300, verdictState()).dump()); }, 0,
       [](const auto& f, const Json&) {
         ASSERT_TRUE(find(f, "payload.timestamp"));
         EXPECT_THAT(find(f, "payload.timestamp")->message, Not(HasSubstr("2001")));
         EXPECT_THAT(find(f, "payload.timestamp")->message, HasSubstr("after 1970-01-01T00:00:00Z"));
       }},
      {"8. a number too large names its key",
       [&] { return check(R"({"aps":{"timestamp":1e400,"event":"update","content-state":{}}})"); }, 65,
       [](const auto& f, const Json&) {
         ASSERT_EQ(f.size(), 1u);
         EXPECT_EQ(f[0].path, "/aps/timestamp");
         EXPECT_THAT(f[0].message, HasSubstr("at /aps/timestamp"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = c.run();
    EXPECT_EQ(r.status, c.status) << r.err << r.out.substr(0, 2000);
    ASSERT_FALSE(r.out.empty()) << r.err;
    const Json out = Json::parse(r.out);
    c.verdict(findingsOf(r.out), out);
  }
}

// One function says the same thing for a push checked alone and the push in
// a timeline: the stale-on-arrival warning reads word for word alike.
TEST_F(DeviceVerdicts, StaleOnArrivalReadsTheSameInCheckAndTimeline) {
  const Json update = push("update", t1500, verdictState(819136800), {{"stale-date", t1500 - 60}});
  const CliRun checked = check(update.dump());
  const CliRun played =
      timeline(Json{{"start", {{"at", "2026-12-16T14:59:00Z"}, {"content-state", verdictState(819136800)}}},
                    {"pushes", {{{"receivedAt", "2026-12-16T15:00:00Z"}, {"payload", update}}}}});
  const std::vector<Finding> fromCheck = findingsOf(checked.out), fromTimeline = findingsOf(played.out);
  const Finding* a = find(fromCheck, "lifecycle.endedWhileRunning");
  const Finding* b = find(fromTimeline, "lifecycle.endedWhileRunning");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->message, b->message);
}

TEST_F(DeviceVerdicts, TextSaysModelAfterAFindingThatRestsOnlyOnAModel) {
  const CliRun r =
      runCli({"check", file("state.json", verdictState().dump()), "--now", "2026-12-16T15:05:00Z", "--verbose"});
  EXPECT_THAT(r.err, HasSubstr("the platform's guidance advises one or the other (model)"));
  EXPECT_THAT(r.err, Not(HasSubstr("it needs 4.50:1 (model)")));
}

} // namespace
