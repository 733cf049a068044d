// Whatever a server, a person or a web page hands the tool: no crash, a clear
// finding or error with its status, nothing raw on the terminal and no file
// cut short under its final name.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/unicode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::system::Json;
using ::testing::HasSubstr;

std::string stateWith(const std::string& percent) {
  return R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w","percentOffText":)" + Json(percent).dump() +
         "}";
}

// A state with `count` keys no content state has. Written as text: an
// ordered JSON object finds each new key by a linear search, which would
// make building it quadratic.
std::string manyKeys(int count) {
  std::string out = R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w")";
  for (int i = 0; i < count; ++i)
    out += ",\"k" + std::to_string(i) + "xx\":1";
  return out + "}";
}

// One base letter under ten thousand acute accents.
std::string combiningMarks() {
  std::string out = "e";
  for (int i = 0; i < 10000; ++i)
    out += "\xcc\x81";
  return out;
}

class HostileInput : public testing_support::ScratchDirTest {
protected:
  // No file but the finished ones: nothing left under a temporary name.
  void expectNoStragglers() {
    if (!std::filesystem::exists(dir / "out")) return;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
  }
};

// Standard error as a terminal shows it: no byte below a space but line
// ends and tabs, and nothing that is not UTF-8.
void expectPlainText(const std::string& err, const std::string& where) {
  for (char ch : err) {
    const auto u = static_cast<unsigned char>(ch);
    EXPECT_FALSE((u < 0x20 && ch != '\n' && ch != '\t') || u == 0x7F) << where << ": " << err.substr(0, 300);
  }
  EXPECT_TRUE(platform::system::unicode::isValidUTF8(err)) << where;
}

// Standard output of --json: one document, UTF-8, whatever was quoted in it.
Json parsedJson(const std::string& out, const std::string& where) {
  EXPECT_TRUE(platform::system::unicode::isValidUTF8(out)) << where;
  EXPECT_TRUE(Json::accept(out)) << where << ": " << out.substr(0, 300);
  return Json::accept(out) ? Json::parse(out) : Json();
}

bool hasCode(const Json& document, const std::string& code) {
  if (!document.contains("diagnostics")) return false;
  for (const Json& d : document.at("diagnostics")) {
    if (d.at("code") == code) return true;
  }
  return false;
}

TEST_F(HostileInput, DocumentsOfEveryShapeEndWithAStatusNeverACrash) {
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string err;  // part of standard error
    std::string code; // a finding's code in the --json output
  };
  const Case cases[] = {
      {"a NUL inside a text", stateWith(std::string("50\0% OFF", 8)), 0, "holds U+0000", "state.controlCharacter"},
      {"a terminal escape", stateWith("\x1b[31mRED"), 0, "\\u001B", "state.controlCharacter"},
      {"the largest doubles",
       R"({"startedAt":-1.7976931348623157e308,"endsAt":1.7976931348623157e308,"perWeekText":"w"})", 0, "", ""},
      {"subnormal dates", R"({"startedAt":4.9e-324,"endsAt":-4.9e-324,"perWeekText":"w"})", 0, "",
       "state.datesReversed"},
      {"a text of 300 KB without spaces", stateWith(std::string(300000, 'W')), 0, "over the platform's limit",
       "payload.tooLarge"},
      {"a text of combining marks", stateWith(combiningMarks()), 0, "", ""},
      {"duplicate keys", R"({"startedAt":1,"startedAt":819126000,"endsAt":819133200,"perWeekText":"w"})", 0,
       "written twice", "payload.duplicateKey"},
      {"a lone surrogate escape", R"({"startedAt":1,"endsAt":2,"perWeekText":"\ud800"})", 65,
       "must be followed by U+DC00", "payload.invalidJSON"},
      {"truncated JSON", R"({"startedAt":1,"endsAt":)", 65, "line 1, column 25", "payload.invalidJSON"},
      // Where the findings lie is read from the same text: it must end too.
      {"an array closed by a brace", R"({"startedAt":1,"endsAt":2,"pushes":[})", 65, "line 1, column 37",
       "payload.invalidJSON"},
      {"a bare string", R"("50% OFF")", 65, "must be a dictionary, but it is a string", "payload.typeMismatch"},
      {"nested arrays", std::string(5000, '[') + std::string(5000, ']'), 65, "nests deeper", "payload.invalidJSON"},
      {"a number too big for a double", R"({"startedAt":1e999,"endsAt":2,"perWeekText":"w"})", 65,
       "does not fit a double", "payload.invalidJSON"},
      {"a byte-order mark before the document", "\xEF\xBB\xBF" + stateWith("50%"), 0, "", ""},
      {"a Latin-1 byte in a text",
       R"({"startedAt": 1, "endsAt": 2, "perWeekText": ")"
       "\xff"
       R"("})",
       65, "\\xFF", "payload.invalidJSON"},
      {"a Latin-1 byte in a key",
       R"({"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "w", "caf)"
       "\xe9"
       R"(": 1})",
       65, "\\xE9", "payload.invalidJSON"},
      {"sixty thousand unknown keys", manyKeys(60000), 0, "59980 more keys are unknown", "state.unknownKey"},
  };
  for (const Case& c : cases) {
    const std::string path = file("in.json", c.input);
    for (const char* command : {"check", "render"}) {
      for (const bool json : {false, true}) {
        const std::string where = std::string(c.name) + ", " + command + (json ? " --json" : "");
        std::vector<std::string> args{command, path, "--now", "2026-12-16T15:05:00Z"};
        if (std::string(command) == "render") {
          args.insert(args.end(), {"--format", "svg", "--scale", "1", "--presentation", "minimal", "--out",
                                   (dir / "out").string()});
        }
        if (json) args.emplace_back("--json");
        const testing_support::CliRun r = testing_support::runCli(args);
        if (c.status == 65) {
          EXPECT_EQ(r.status, 65) << where << "\n" << r.err.substr(0, 300);
        } else {
          EXPECT_TRUE(r.status == 0 || r.status == 1) << where << ": " << r.status << "\n" << r.err.substr(0, 300);
        }
        EXPECT_THAT(r.err, HasSubstr(c.err)) << where;
        expectPlainText(r.err, where);
        if (json) {
          const Json out = parsedJson(r.out, where);
          if (!c.code.empty()) {
            EXPECT_TRUE(hasCode(out, c.code)) << where << ": no " << c.code << " in " << r.out.substr(0, 400);
          }
        }
      }
    }
    expectNoStragglers();
  }
}

// Names and options of any bytes: the JSON still parses, the terminal still
// shows only text.
TEST_F(HostileInput, NamesAndOptionsOfAnyBytesKeepOutputsClean) {
  const std::string state = file("s.json", stateWith("50% OFF"));
  const std::string scenario =
      file("scenario.json", R"({"start": {"at": "2026-12-16T15:00:00Z", "content-state": )" +
                                std::string(R"({"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "caf)") +
                                "\xe9" + R"("}}})");
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  file("a/x\xff.png", "not a picture");
  file("b/x\xff.png", "not a picture either");
  struct Case {
    std::vector<std::string> args;
    int status;
    bool json;
  };
  const Case cases[] = {
      {{"render", state, "--now", "2026-12-16T15:05:00Z", "--format", "svg", "--scale", "1", "--json", "--out",
        (dir / "o\xff").string()},
       0,
       true},
      {{"timeline", scenario, "--json"}, 65, true},
      {{"compare", (dir / "a").string(), (dir / "b").string(), "--json"}, 1, true},
      {{"check", state, "--now", "\x1b[31m\a"}, 64, false},
      {{"check", state, "--now", "2026-12-16T15:05:00Z", "--\xff"}, 64, false},
      {{"render", state, "--device", "\xc3\x28\x1b"}, 64, false},
      {{"check", (dir / "missing\xff\x1b.json").string()}, 66, false},
  };
  for (const Case& c : cases) {
    const std::string where = ::testing::PrintToString(c.args);
    const testing_support::CliRun r = testing_support::runCli(c.args);
    EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
    expectPlainText(r.err, where);
    if (c.json) (void)parsedJson(r.out, where);
  }
}

TEST_F(HostileInput, CommandLinesAndOutputPathsAreRefusedPlainly) {
  const std::string state = file("s.json", stateWith("50% OFF"));
  const std::string aFile = file("not-a-folder", "x");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"render", state, "--now", "2026-12-16T15:05:00Z", "--out", aFile}, 74, "Not a directory"},
      {{"render", state, "--now", "2026-12-16T15:05:00Z", "--out", aFile + "/below"}, 74, "cannot create"},
      {{"render", state, "--now", "0x10"}, 64, "--now"},
      {{"render", state, "--now", " 5"}, 64, "--now"},
      {{"render", state, "--now", "5 "}, 64, "--now"},
      {{"render", state, "--built-at", ""}, 64, "--built-at"},
      {{"render", state, "--scale", "1e9"}, 64, "--scale"},
      {{"render", state, "--device", std::string(10000, 'x')}, 64, "--device"},
      {{"check", "/proc/self/mem"}, 66, "cannot read /proc/self/mem"},
      {{"check", (dir / "missing").string()}, 66, "No such file"},
      {{"timeline", state, "--every", "0s"}, 64, "--every"},
      {{"check", state, "--system-version", "16.2.1.9"}, 64, "--system-version"},
  };
  for (const Case& c : cases) {
    const testing_support::CliRun r = testing_support::runCli(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << ::testing::PrintToString(c.args);
  }
}

// Files are written beside their final names and renamed into place: what
// someone planted in the folder is replaced, never written through, and a
// write that fails leaves the file it would have replaced as it was.
TEST_F(HostileInput, OutputFilesAreReplacedWholeAndNeverWrittenThrough) {
  const std::string state = file("s.json", stateWith("50% OFF"));
  const std::filesystem::path out = dir / "out";
  std::filesystem::create_directories(out);
  const std::string victim = file("victim.txt", "keep me");
  std::filesystem::create_symlink(victim, out / "lock-screen.svg");
  std::filesystem::create_symlink(victim, out / (".expanded.svg.tmp-" + std::to_string(::getpid())));
  std::filesystem::create_directories(out / "minimal.svg" / "in-the-way");
  const std::string earlier = file("out/compact.svg", "earlier");

  const testing_support::CliRun r = testing_support::runCli(
      {"render", state, "--now", "2026-12-16T15:05:00Z", "--format", "svg", "--scale", "1", "--out", out.string()});
  EXPECT_EQ(r.status, 74) << r.err;
  EXPECT_THAT(r.err, HasSubstr("cannot write \"" + (out / "minimal.svg").string() + "\": it is a directory"));
  EXPECT_EQ(read("victim.txt"), "keep me");
  // A name that cannot be written is found before anything is: the old set
  // stays whole, the planted link with it (never followed).
  EXPECT_TRUE(std::filesystem::is_symlink(out / "lock-screen.svg"));
  EXPECT_EQ(read("out/compact.svg"), "earlier");
  EXPECT_TRUE(std::filesystem::is_directory(out / "minimal.svg" / "in-the-way"));
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.front() != '.' || name.find(".tmp-") != std::string::npos)
        << "a temporary file was left: " << name;
  }
}

TEST_F(HostileInput, AnEndlessInputIsReadOnlyUpToTheLimit) {
  // /dev/zero never ends: reading stops at the limit, and the decoder refuses it.
  const testing_support::CliRun r = testing_support::runCli({"check", "/dev/zero"});
  EXPECT_EQ(r.status, 65);
  EXPECT_THAT(r.err, HasSubstr("over the limit"));
}

} // namespace
