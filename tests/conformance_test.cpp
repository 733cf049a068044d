// The cases the platform's documentation decides, one file each in
// tests/conformance/: an input, the instant, the device and system, and the
// verdict and presence the device gives, with the rules they rest on. Each
// runs through check, render and timeline, which must all give it.
#include "cli_test_support.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <compare>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::system::Date;
using platform::system::Json;
namespace fs = std::filesystem;

struct Case {
  std::string name;
  Json described;
  std::string input; // the input file's bytes
};

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(OFFER_CONFORMANCE_DIR)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    const Json described = Json::parse(std::string(std::istreambuf_iterator<char>(f), {}));
    out.push_back(Case{entry.path().stem().string(), described,
                       described.contains("inputText") ? described.at("inputText").get<std::string>()
                                                       : described.at("input").dump()});
  }
  std::sort(out.begin(), out.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
  return out;
}

// What one command said: the codes it gave (each as "code" and as
// "code@presentation"), and what it shows at the instant.
struct Verdict {
  std::string command;
  std::set<std::string> codes;
  std::optional<Json> activity; // absent: the command does not say
  std::optional<Json> staleMark;
  std::map<std::string, std::vector<std::string>> texts;
  std::map<std::string, std::map<std::string, double>> textSizes;
};

void addCodes(Verdict& v, const Json& diagnostics) {
  for (const Json& d : diagnostics) {
    const std::string code = d.at("code").get<std::string>();
    v.codes.insert(code);
    if (d.at("presentation").is_string()) v.codes.insert(code + "@" + d.at("presentation").get<std::string>());
  }
}

// Options every command takes alike.
std::vector<std::string> common(const Json& described, bool withVersion) {
  std::vector<std::string> args;
  if (withVersion && described.contains("systemVersion"))
    args.insert(args.end(), {"--system-version", described.at("systemVersion")});
  if (described.contains("device")) args.insert(args.end(), {"--device", described.at("device")});
  if (described.contains("surfaces")) args.insert(args.end(), {"--surfaces", described.at("surfaces")});
  if (described.contains("languages")) args.insert(args.end(), {"--languages", described.at("languages")});
  return args;
}

// The scenario that plays the input as the single-input commands read it: a
// start push starts it; any other push arrives at an activity the app
// started a minute before (with a content of its own); a content state is
// the app's start at the instant.
std::string scenarioOf(const Case& c) {
  const Json& described = c.described;
  const Json document = Json::parse(c.input);
  const Date now = *Date::parseISO8601(described.at("now").get<std::string>());
  const std::string version = described.value("systemVersion", std::string("18.0"));
  const bool isState =
      document.contains("startedAt") || document.contains("endsAt") || document.contains("perWeekText");
  const std::string head = R"({"systemVersion": ")" + version + R"(", "start": )";
  if (isState) return head + R"({"at": ")" + now.iso8601() + R"(", "content-state": )" + c.input + "}}";
  Date arrival = now;
  const Json* aps = document.contains("aps") ? &document.at("aps") : nullptr;
  if (aps && aps->contains("timestamp") && aps->at("timestamp").is_number()) {
    arrival = std::min(now, Date::fromUnix(aps->at("timestamp").get<double>()));
  }
  if (aps && aps->value("event", Json()) == "start") {
    return head + R"({"receivedAt": ")" + arrival.iso8601() + R"(", "payload": )" + c.input + "}}";
  }
  const Json running{{"startedAt", 819126000}, {"endsAt", 819133200}, {"perWeekText", "$4.99/week"}};
  return head + R"({"at": ")" + arrival.addingTimeInterval(-60).iso8601() + R"(", "content-state": )" + running.dump() +
         R"(}, "pushes": [{"receivedAt": ")" + arrival.iso8601() + R"(", "payload": )" + c.input + "}]}";
}

// What an expectation lists under `key`, or nothing.
Json listAt(const Json& expect, const char* key) { return expect.contains(key) ? expect.at(key) : Json::array(); }

class Conformance : public testing_support::ScratchDirTest {
protected:
  Verdict check(const Case& c) {
    std::vector<std::string> args{"check", file("input.json", c.input), "--now", c.described.at("now"), "--json"};
    const std::vector<std::string> more = common(c.described, true);
    args.insert(args.end(), more.begin(), more.end());
    const testing_support::CliRun run = testing_support::runCli(args);
    const Json out = Json::parse(run.out);
    Verdict v;
    v.command = "check";
    addCodes(v, out.at("diagnostics"));
    v.activity = out.at("activity");
    v.staleMark = out.at("staleMark");
    return v;
  }

  Verdict render(const Case& c) {
    std::vector<std::string> args{
        "render", file("input.json", c.input), "--now", c.described.at("now"), "--json", "--format", "svg",
        "--out",  (dir / "out").string()};
    const std::vector<std::string> more = common(c.described, true);
    args.insert(args.end(), more.begin(), more.end());
    const testing_support::CliRun run = testing_support::runCli(args);
    const Json out = Json::parse(run.out.empty() ? "{}" : run.out);
    Verdict v;
    v.command = "render";
    if (out.contains("diagnostics")) addCodes(v, out.at("diagnostics"));
    if (out.contains("activity")) v.activity = out.at("activity");
    if (out.contains("accessibility")) {
      for (const auto& [key, elements] : out.at("accessibility").items()) {
        for (const Json& e : elements) {
          if (e.at("kind") != "text") continue;
          v.texts[key].push_back(e.at("text"));
          v.textSizes[key][e.at("text")] = e.at("size");
        }
      }
    }
    return v;
  }

  Verdict timeline(const Case& c) {
    std::vector<std::string> args{"timeline", file("scenario.json", scenarioOf(c)), "--json", "--at",
                                  c.described.at("now")};
    const std::vector<std::string> more = common(c.described, false);
    args.insert(args.end(), more.begin(), more.end());
    const testing_support::CliRun run = testing_support::runCli(args);
    const Json out = Json::parse(run.out);
    Verdict v;
    v.command = "timeline";
    addCodes(v, out.at("diagnostics"));
    if (out.contains("frames") && !out.at("frames").empty()) {
      const Json& frame = out.at("frames").front();
      v.activity = frame.at("activity");
      v.staleMark = frame.at("staleMark");
      for (const auto& [key, content] : frame.at("presentations").items()) {
        if (content.is_object()) v.texts[key] = content.at("texts").get<std::vector<std::string>>();
      }
    }
    return v;
  }
};

TEST_F(Conformance, EveryDocumentedCaseGivesTheSameVerdictThroughCheckRenderAndTimeline) {
  const std::vector<Case> all = cases();
  ASSERT_FALSE(all.empty());
  for (const Case& c : all) {
    SCOPED_TRACE(c.name + ": " + c.described.at("behaviour").get<std::string>());
    const Json& expect = c.described.at("expect");
    // A case about a file's own bytes names the commands that read a file
    // of its own; a scenario holds its pushes as values.
    const Json commands = c.described.value("commands", Json::array({"check", "render", "timeline"}));
    std::vector<Verdict> verdicts;
    for (const Json& command : commands) {
      if (command == "check") verdicts.push_back(check(c));
      if (command == "render") verdicts.push_back(render(c));
      if (command == "timeline") verdicts.push_back(timeline(c));
    }
    for (Verdict& v : verdicts) {
      SCOPED_TRACE(v.command);
      std::string said;
      for (const std::string& code : v.codes)
        said += code + " ";
      for (const Json& code : listAt(expect, "codes"))
        EXPECT_TRUE(v.codes.count(code)) << code << " not in " << said;
      for (const Json& code : listAt(expect, "absentCodes"))
        EXPECT_FALSE(v.codes.count(code)) << code << " in " << said;
      if (expect.contains("activity") && v.activity) {
        EXPECT_EQ(*v.activity, expect.at("activity"));
      }
      if (expect.contains("staleMark") && v.staleMark) {
        EXPECT_EQ(*v.staleMark, expect.at("staleMark"));
      }
      const Json texts = listAt(expect, "texts"), textSizes = listAt(expect, "textSizes");
      for (const auto& [key, shown] : texts.items()) {
        if (v.command == "check") continue; // check lays out but prints no texts
        for (const Json& text : shown)
          EXPECT_THAT(v.texts[key], testing::Contains(text.get<std::string>())) << key;
      }
      for (const auto& [key, sizes] : textSizes.items()) {
        if (v.command != "render") continue; // only render reads sizes out
        for (const auto& [text, size] : sizes.items())
          EXPECT_DOUBLE_EQ(v.textSizes[key][text], size.get<double>()) << key << " " << text;
      }
    }
  }
}

// The rows the cases do not reach through a verdict are drawn, not judged:
// the pixel tests hold them (surfaces_test: Night Mode's red; island_test:
// the keyline and the minimal pill's bounds; surfaces_test: the lock
// screen's content margin among the guides).
const std::set<std::string> drawnOnly{"island.keyline",           "standby.night",
                                      "island.minimalWidth",      "island.minimalMaxWidth",
                                      "lockScreen.contentMargin", "smartStack.appName"};
// The rows that apply only when the user's own copy of the system font
// measures, which no case can hold (it is never shipped): the measurer's
// tests hold them with an installed font under a system family's name.
const std::set<std::string> userFontOnly{"text.systemFamilies", "text.displayFromSize", "text.systemTracking",
                                         "text.watchSystemFamilies"};

// The push service's own rows are answers to a server, not verdicts on a
// phone: its client tests cause every one (tests/push_service/curl_test.py
// checks each reason row of the rulebook was answered).
bool answeredByTheService(std::string_view id) { return id.starts_with("service.") || id.starts_with("reason."); }

TEST(ConformanceCases, CoverEveryRuleWithASourceAndNameOnlyRulesThatExist) {
  std::set<std::string> named;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.described.at("source").get<std::string>().starts_with("https://"));
    for (const Json& id : c.described.at("rules")) {
      const auto row = std::find_if(simulator::rules::table.begin(), simulator::rules::table.end(),
                                    [&](const simulator::rules::Rule& r) { return r.id == id.get<std::string>(); });
      ASSERT_NE(row, simulator::rules::table.end()) << id;
      named.insert(id);
    }
  }
  for (const simulator::rules::Rule& r : simulator::rules::table) {
    if (r.model() || r.tool || drawnOnly.count(std::string(r.id)) || userFontOnly.count(std::string(r.id)) ||
        answeredByTheService(r.id))
      continue;
    EXPECT_TRUE(named.count(std::string(r.id))) << r.id << " has a source but no conformance case";
  }
}

} // namespace
