// Push payloads read as the device reads them: each mistake a server team
// makes gives its own diagnostic code, at its key path, with the exit status
// it deserves.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::system::Json;
using ::testing::HasSubstr;

constexpr const char* now = "2026-12-16T15:01:00Z";
const std::string state =
    R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"$4.99/week","percentOffText":"50% OFF"})";

std::string aps(const std::string& body) { return R"({"aps":{)" + body + "}}"; }
std::string update(const std::string& extra = "") {
  return aps(R"("event":"update","timestamp":1797433200,"content-state":)" + state + extra);
}
const std::string startKeys =
    R"("event":"start","timestamp":1797433200,"content-state":)" + state +
    R"(,"attributes-type":"OfferActivityAttributes","attributes":{},"alert":{"title":"50% off","body":"Today only"})";

struct Finding {
  std::string severity, code, path;
};

class PushPayloadCatalogue : public testing_support::ScratchDirTest {};

TEST_F(PushPayloadCatalogue, EachMistakeHasItsCodePathAndStatus) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Finding> expected; // each must be among the findings
    int status;
    std::vector<std::string> extra = {};
  };
  const Case cases[] = {
      {"a good update", update(), {}, 0},
      {"no event",
       aps(R"("timestamp":1797433200,"content-state":)" + state),
       {{"error", "payload.missingKey", "/aps/event"}},
       65},
      {"no timestamp",
       aps(R"("event":"update","content-state":)" + state),
       {{"error", "payload.missingKey", "/aps/timestamp"}},
       65},
      {"an unknown event",
       aps(R"("event":"stop","timestamp":1797433200,"content-state":)" + state),
       {{"error", "payload.unknownEvent", "/aps/event"}},
       65},
      {"an update without content",
       aps(R"("event":"update","timestamp":1797433200)"),
       {{"error", "payload.missingKey", "/aps/content-state"}},
       65},
      {"an end without content keeps the last", aps(R"("event":"end","timestamp":1797433200)"), {}, 0},
      {"a start without alert",
       aps(R"("event":"start","timestamp":1797433200,"content-state":)" + state +
           R"(,"attributes-type":"OfferActivityAttributes","attributes":{})"),
       {{"error", "payload.missingKey", "/aps/alert"}},
       65},
      {"a start without attributes",
       aps(R"("event":"start","timestamp":1797433200,"content-state":)" + state +
           R"(,"alert":{"title":"t","body":"b"})"),
       {{"error", "payload.missingKey", "/aps/attributes-type"}, {"error", "payload.missingKey", "/aps/attributes"}},
       65},
      {"a start for another type",
       aps(R"("event":"start","timestamp":1797433200,"content-state":)" + state +
           R"(,"attributes-type":"PizzaAttributes","attributes":{},"alert":{"title":"t","body":"b"})"),
       {{"error", "payload.attributesType", "/aps/attributes-type"}},
       65},
      {"a complete start", aps(startKeys), {}, 0},
      {"a start below 17.2",
       aps(startKeys),
       {{"warning", "payload.unsupportedEvent", "/aps/event"}},
       0,
       {"--system-version", "17.0"}},
      {"stale-date in milliseconds",
       update(R"(,"stale-date":1797440400000)"),
       {{"warning", "payload.epoch", "/aps/stale-date"}},
       0},
      {"stale-date in seconds since 2001",
       update(R"(,"stale-date":819133200)"),
       {{"warning", "payload.epoch", "/aps/stale-date"}},
       0},
      {"timestamp in milliseconds",
       aps(R"("event":"update","timestamp":1797433200000,"content-state":)" + state),
       {{"warning", "payload.epoch", "/aps/timestamp"}},
       0},
      {"dismissal-date in seconds since 2001",
       aps(R"("event":"end","timestamp":1797433200,"dismissal-date":819133200)"),
       {{"warning", "payload.epoch", "/aps/dismissal-date"}},
       0},
      {"a content date in UNIX seconds",
       update().replace(update().find("819133200"), 9, "1797440400"),
       {{"warning", "payload.epoch", "/aps/content-state/endsAt"}},
       0},
      {"a content date in UNIX milliseconds",
       update().replace(update().find("819126000"), 9, "1797433200000"),
       {{"warning", "payload.epoch", "/aps/content-state/startedAt"}},
       0},
      {"a content date in milliseconds since 2001",
       update().replace(update().find("819126000"), 9, "819126000000"),
       {{"warning", "payload.epoch", "/aps/content-state/startedAt"}},
       0},
      // What a server means and the device does part ways: each a warning.
      {"a timestamp 9 h ahead: a local wall clock written as UTC",
       aps(R"("event":"update","timestamp":1797465600,"content-state":)" + state),
       {{"warning", "payload.timestamp", "/aps/timestamp"}},
       0},
      {"the sound in aps, where node-apn puts it, not in alert",
       update(R"(,"sound":"default","alert":{"title":"t","body":"b"})"),
       {{"warning", "payload.outsideAlert", "/aps/sound"}},
       0},
      {"a stale-date no offer could mean: an uninitialised double",
       update(R"(,"stale-date":1e300)"),
       {{"warning", "payload.dateBeyondLife", "/aps/stale-date"}},
       0},
      {"a dismissal-date 12 h after the end",
       aps(R"("event":"end","timestamp":1797433200,"dismissal-date":1797476400)"),
       {{"warning", "payload.dismissalBeyondLimit", ""}},
       0},
      {"a percent text of only a zero-width space",
       aps(R"("event":"update","timestamp":1797433200,"content-state":)" +
           std::string(R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w","percentOffText":"\u200b"})")),
       {{"warning", "state.invisibleText", "/aps/content-state/percentOffText"}},
       0},
      {"a byte order mark before the JSON", "\xEF\xBB\xBF" + update(), {{"note", "payload.byteOrderMark", ""}}, 0},
      {"a date as ISO text",
       update(R"(,"stale-date":"2026-12-16T16:00:00Z")"),
       {{"error", "payload.typeMismatch", "/aps/stale-date"}},
       65},
      {"a content date as ISO text",
       update().replace(update().find("819133200"), 9, "\"2026-12-16T17:00:00Z\""),
       {{"error", "payload.typeMismatch", "/aps/content-state/endsAt"}},
       65},
      {"dismissal-date on an update",
       update(R"(,"dismissal-date":1797440400)"),
       {{"note", "payload.notForEvent", "/aps/dismissal-date"}},
       0},
      {"attributes on an end",
       aps(R"("event":"end","timestamp":1797433200,"attributes":{})"),
       {{"note", "payload.notForEvent", "/aps/attributes"}},
       0},
      {"a key the device does not read", update(R"(,"badge":3)"), {{"note", "payload.unknownKey", "/aps/badge"}}, 0},
      // A misspelt date is a date lost: the ended card would stay hours longer.
      {"a misspelt aps key",
       update(R"(,"stale_date":1797440400)"),
       {{"warning", "payload.unknownKey", "/aps/stale_date"}},
       0},
      {"an aps key in camel case",
       aps(R"("event":"end","timestamp":1797433200,"dismissalDate":1797434100)"),
       {{"warning", "payload.unknownKey", "/aps/dismissalDate"}},
       0},
      {"content-state beside aps",
       R"({"aps":{"event":"end","timestamp":1797433200},"content-state":)" + state + "}",
       {{"warning", "payload.outsideAps", "/content-state"}},
       0},
      {"a misspelt key beside aps",
       R"({"aps":{"event":"end","timestamp":1797433200},"staleDate":1797440400})",
       {{"warning", "payload.outsideAps", "/staleDate"}},
       0},
      {"the app's own key beside aps", R"({"aps":{"event":"end","timestamp":1797433200},"campaign":"winter"})", {}, 0},
      // Null reads as the key left out: missing where the key is needed, noted elsewhere.
      {"content-state null on an update",
       update().replace(update().find(state), state.size(), "null"),
       {{"error", "payload.missingKey", "/aps/content-state"}},
       65},
      {"content-state null on an end",
       aps(R"("event":"end","timestamp":1797433200,"content-state":null)"),
       {{"note", "payload.nullValue", "/aps/content-state"}},
       0},
      {"stale-date null", update(R"(,"stale-date":null)"), {{"note", "payload.nullValue", "/aps/stale-date"}}, 0},
      {"percentOffText null", update().replace(update().find("\"50% OFF\""), 9, "null"), {}, 0},
      {"an alert as text",
       aps(startKeys.substr(0, startKeys.find(R"("alert")")) + R"("alert":"50% off today")"),
       {{"warning", "payload.alertNotShown", "/aps/alert"}},
       0},
      {"an empty alert", update(R"(,"alert":{})"), {{"warning", "payload.alertNotShown", "/aps/alert"}}, 0},
      {"input-push-token as true",
       aps(startKeys + R"(,"input-push-token":true)"),
       {{"note", "payload.booleanAsNumber", "/aps/input-push-token"}},
       0},
      // Timestamps that would make every later push look older.
      {"a negative timestamp",
       aps(R"("event":"update","timestamp":-5,"content-state":)" + state),
       {{"warning", "payload.timestamp", "/aps/timestamp"}},
       0},
      {"a timestamp two days ahead",
       aps(R"("event":"update","timestamp":1797606000,"content-state":)" + state),
       {{"warning", "payload.timestamp", "/aps/timestamp"}},
       0},
      {"a timestamp an hour ahead", aps(R"("event":"update","timestamp":1797436800,"content-state":)" + state), {}, 0},
      {"stale before the offer ends",
       update(R"(,"stale-date":1797436800)"),
       {{"note", "lifecycle.staleBeforeEnd", "/aps/stale-date"}},
       0},
      {"a misspelt content key",
       update().replace(update().find("percentOffText"), 14, "percentOff"),
       {{"warning", "state.unknownKey", "/aps/content-state/percentOff"}},
       0},
      // The push service counts what a server sends: compact JSON.
      {"over 4 KB as sent",
       update(R"(,"relevance-score":1,"padding":")" + std::string(4200, 'x') + "\""),
       {{"error", "payload.tooLarge", ""}},
       65},
      {"over 4 KB as written, within it compact",
       update(R"(,"relevance-score":1)" + std::string(4200, ' ')),
       {{"warning", "payload.compactSize", ""}},
       0},
      {"aps not a dictionary", R"({"aps":[1]})", {{"error", "payload.typeMismatch", "/aps"}}, 65},
      {"a relevance score as text",
       update(R"(,"relevance-score":"high")"),
       {{"error", "payload.typeMismatch", "/aps/relevance-score"}},
       65},
  };
  for (const Case& c : cases) {
    // The views' known cut of "LIMITED TIME" is accepted: what is left is the payload's.
    // --verbose: the views' own findings are listed too, not only counted.
    std::vector<std::string> args{"check",    file("p.json", c.input),   "--json",   "--now",         now,
                                  "--ignore", "text.truncated@expanded", "--ignore", "a11y.contrast", "--verbose"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const testing_support::CliRun r = testing_support::runCli(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    Json out;
    ASSERT_NO_THROW(out = Json::parse(r.out)) << c.name << ": " << r.out;
    for (const Finding& want : c.expected) {
      bool found = false;
      for (const Json& d : out["diagnostics"]) {
        const std::string path = d["path"].is_null() ? "" : d["path"].get<std::string>();
        found = found || (d["severity"] == want.severity && d["code"] == want.code && path == want.path);
      }
      EXPECT_TRUE(found) << c.name << ": no " << want.severity << " " << want.code << " at " << want.path << " in "
                         << out["diagnostics"].dump(1);
    }
    if (c.expected.empty()) {
      for (const Json& d : out["diagnostics"])
        EXPECT_EQ(d["severity"], "note") << c.name << ": " << d.dump();
    }
    // Every finding reaches standard error too, one line each, whole.
    for (const Json& d : out["diagnostics"]) {
      EXPECT_THAT(r.err, HasSubstr(d["severity"].get<std::string>() + ": " + d["message"].get<std::string>()))
          << c.name;
    }
    if (c.status == 65) {
      EXPECT_TRUE(out["state"].is_null()) << c.name;
    }
  }
}

TEST_F(PushPayloadCatalogue, MessagesSayWhatToSendInstead) {
  const std::string iso = file("iso.json", update(R"(,"stale-date":"2026-12-16T16:00:00Z")"));
  EXPECT_THAT(testing_support::runCli({"check", iso, "--now", now}).err, HasSubstr("send 1797436800"));
  const std::string contentIso =
      file("ciso.json", update().replace(update().find("819133200"), 9, "\"2026-12-16T17:00:00Z\""));
  EXPECT_THAT(testing_support::runCli({"check", contentIso, "--now", now}).err, HasSubstr("send 819133200"));
  const std::string misspelt = file("m.json", update().replace(update().find("percentOffText"), 14, "percentOff"));
  EXPECT_THAT(testing_support::runCli({"check", misspelt, "--now", now}).err,
              HasSubstr("did you mean \"percentOffText\"?"));
  const std::string ms = file("ms.json", update(R"(,"stale-date":1797440400000)"));
  EXPECT_THAT(testing_support::runCli({"check", ms, "--now", now}).err,
              HasSubstr("only makes sense as UNIX milliseconds"));
  const std::string ms2001 = file("ms2001.json", update().replace(update().find("819126000"), 9, "819126000000"));
  EXPECT_THAT(testing_support::runCli({"check", ms2001, "--now", now}).err,
              HasSubstr("only makes sense as milliseconds since 2001-01-01 (2026-12-16T15:00:00Z)"));
}

// A consequence each message says, and what is no finding at all.
TEST_F(PushPayloadCatalogue, MessagesSayTheConsequenceAndFractionsOfASecondAreNoFinding) {
  const auto err = [&](const std::string& name, const std::string& input) {
    return testing_support::runCli({"check", file(name, input), "--now", now}).err;
  };
  EXPECT_THAT(err("t2001.json", aps(R"("event":"update","timestamp":819126000,"content-state":)" + state)),
              HasSubstr("the device takes the push for an old one and ignores it"));
  EXPECT_THAT(err("tms.json", aps(R"("event":"update","timestamp":1797433200000,"content-state":)" + state)),
              HasSubstr("had it applied it, every later push would be ignored as older"));
  EXPECT_THAT(err("sound.json", update(R"(,"sound":"default")")), HasSubstr("did you mean \"alert.sound\"?"));
  // Swift's encoder writes the stale date it computed from the end with a fraction.
  const std::string early = err("fraction.json", update(R"(,"stale-date":1797440399.877)"));
  EXPECT_THAT(early, ::testing::Not(HasSubstr("lifecycle.staleBeforeEnd"))) << early;
  EXPECT_THAT(err("early.json", update(R"(,"stale-date":1797440398)")), HasSubstr("[lifecycle.staleBeforeEnd]"));
}

TEST_F(PushPayloadCatalogue, StrictFailsOnWarningsButNeverOnNotes) {
  const std::string noted = file("n.json", update(R"(,"badge":3)"));
  EXPECT_EQ(testing_support::runCli({"check", noted, "--now", now, "--strict", "--ignore", "text.truncated@expanded",
                                     "--ignore", "a11y.contrast"})
                .status,
            0);
  const std::string warned = file("w.json", update(R"(,"stale-date":1797440400000)"));
  EXPECT_EQ(testing_support::runCli({"check", warned, "--now", now}).status, 0);
  EXPECT_EQ(testing_support::runCli({"check", warned, "--now", now, "--strict"}).status, 1);
}

TEST_F(PushPayloadCatalogue, CheckShowsEveryKeyAStartCarries) {
  const std::string start =
      file("start.json", aps(startKeys + R"(,"input-push-token":1,"input-push-channel":"winter-sale")"));
  const auto text = testing_support::runCli({"check", start, "--now", now});
  EXPECT_THAT(text.out, HasSubstr("input-push-token    1 (the app receives the new activity's push token)"));
  EXPECT_THAT(text.out, HasSubstr("input-push-channel  \"winter-sale\""));
  const Json json = Json::parse(testing_support::runCli({"check", start, "--now", now, "--json"}).out);
  EXPECT_EQ(json["payload"]["input-push-token"], 1);
  EXPECT_EQ(json["payload"]["input-push-channel"], "winter-sale");
  // The help names every key --json prints.
  const std::string help = testing_support::runCli({"check", "--help"}).out;
  for (const auto& [key, value] : json.items())
    EXPECT_THAT(help, HasSubstr("\"" + key + "\"")) << key;
}

// Whatever keys a payload carries, every row's value starts in one column,
// as wide as the longest key printed.
TEST_F(PushPayloadCatalogue, CheckAlignsEveryRowWhateverKeysThePayloadCarries) {
  const std::string bodies[] = {
      startKeys,
      startKeys + R"(,"relevance-score":50)",
      startKeys + R"(,"input-push-token":1,"input-push-channel":"winter-sale")",
      R"("event":"end","timestamp":1797433200,"dismissal-date":1797440400)",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const std::string out = testing_support::runCli({"check", file("p.json", aps(body)), "--now", now}).out;
    std::istringstream lines(out);
    std::string line;
    std::set<std::size_t> columns;
    std::getline(lines, line); // "decoded push payload from …"
    while (std::getline(lines, line)) {
      ASSERT_TRUE(line.starts_with("  ")) << line;
      const std::size_t keyEnd = line.find(' ', 2);
      columns.insert(line.find_first_not_of(' ', keyEnd));
    }
    EXPECT_EQ(columns.size(), 1u) << out;
  }
}

TEST_F(PushPayloadCatalogue, CheckSaysWhatAnEndedActivityShowsAndWhyTheStaleMarkIsSet) {
  // Ended at 15:00 with a dismissal date of 17:00.
  const std::string ended = file(
      "e.json", aps(R"("event":"end","timestamp":1797433200,"dismissal-date":1797440400,"content-state":)" + state));
  struct Case {
    const char* at;
    const char* activity;
  };
  for (const Case c : {Case{"2026-12-16T16:00:00Z", "ended"}, Case{"2026-12-16T18:30:00Z", "dismissed"}}) {
    const testing_support::CliRun r = testing_support::runCli({"check", ended, "--json", "--now", c.at});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["activity"], c.activity) << c.at;
  }
  EXPECT_THAT(testing_support::runCli({"check", ended, "--now", "2026-12-16T18:30:00Z"}).out,
              HasSubstr("nothing is shown"));

  const std::string stale = file("s.json", update(R"(,"stale-date":1797436800)"));
  const testing_support::CliRun r = testing_support::runCli({"check", stale, "--now", "2026-12-16T16:05:00Z"});
  EXPECT_THAT(r.out,
              HasSubstr("staleMark       true (the payload's stale-date, 2026-12-16T16:00:00Z, passed 5 min ago)"));
  EXPECT_THAT(r.out, HasSubstr("stale-date      2026-12-16T16:00:00Z"));
}

} // namespace
