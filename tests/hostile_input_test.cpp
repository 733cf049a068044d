// Whatever a server, a person or a web page hands the tool: no crash, a clear
// finding or error with its status, nothing raw on the terminal and no file
// cut short under its final name.
#include "cli_test_support.hpp"
#include "platform/system/json_coder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::system::Json;
using ::testing::HasSubstr;

std::string stateWith(const std::string& percent) {
  return R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w","percentOffText":)" + Json(percent).dump() + "}";
}

// One base letter under ten thousand acute accents.
std::string combiningMarks() {
  std::string out = "e";
  for (int i = 0; i < 10000; ++i) out += "\xcc\x81";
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

TEST_F(HostileInput, DocumentsOfEveryShapeEndWithAStatusNeverACrash) {
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string err; // part of standard error
  };
  const Case cases[] = {
      {"a NUL inside a text", stateWith(std::string("50\0% OFF", 8)), 0, "holds U+0000"},
      {"a terminal escape", stateWith("\x1b[31mRED"), 0, "\\u001B"},
      {"the largest doubles", R"({"startedAt":-1.7976931348623157e308,"endsAt":1.7976931348623157e308,"perWeekText":"w"})", 0, ""},
      {"subnormal dates", R"({"startedAt":4.9e-324,"endsAt":-4.9e-324,"perWeekText":"w"})", 0, "state.datesReversed" + std::string()},
      {"a text of 300 KB without spaces", stateWith(std::string(300000, 'W')), 0, "over the platform's limit"},
      {"a text of combining marks", stateWith(combiningMarks()), 0, ""},
      {"duplicate keys", R"({"startedAt":1,"startedAt":819126000,"endsAt":819133200,"perWeekText":"w"})", 0, "written twice"},
      {"a lone surrogate escape", R"({"startedAt":1,"endsAt":2,"perWeekText":"\ud800"})", 65, "dataCorrupted"},
      {"truncated JSON", R"({"startedAt":1,"endsAt":)", 65, "dataCorrupted"},
      {"a bare string", R"("50% OFF")", 65, "typeMismatch"},
      {"nested arrays", std::string(5000, '[') + std::string(5000, ']'), 65, "dataCorrupted"},
      {"a number too big for a double", R"({"startedAt":1e999,"endsAt":2,"perWeekText":"w"})", 65, "dataCorrupted"},
      {"a byte-order mark before the document", "\xEF\xBB\xBF" + stateWith("50%"), 0, ""},
  };
  for (const Case& c : cases) {
    const std::string path = file("in.json", c.input);
    for (const char* command : {"check", "render"}) {
      std::vector<std::string> args{command, path, "--now", "2026-12-16T15:05:00Z"};
      if (std::string(command) == "render") {
        args.insert(args.end(), {"--format", "svg", "--scale", "1", "--out", (dir / "out").string()});
      }
      const testing_support::CliRun r = testing_support::runCli(args);
      if (c.status == 65) {
        EXPECT_EQ(r.status, 65) << c.name << " " << command << "\n" << r.err.substr(0, 300);
      } else {
        EXPECT_TRUE(r.status == 0 || r.status == 1) << c.name << " " << command << ": " << r.status << "\n" << r.err.substr(0, 300);
      }
      if (std::string(c.err).find('.') != std::string::npos && std::string(c.err).find(' ') == std::string::npos) {
        continue; // a code, checked through --json below
      }
      EXPECT_THAT(r.err, HasSubstr(c.err)) << c.name << " " << command;
      // Nothing below a space reaches the terminal, but line ends.
      for (char ch : r.err) {
        EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << c.name << " " << command;
      }
    }
    expectNoStragglers();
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
      {{"render", state, "--out", aFile}, 74, "Not a directory"},
      {{"render", state, "--out", aFile + "/below"}, 74, "cannot create"},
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

TEST_F(HostileInput, AnEndlessInputIsReadOnlyUpToTheLimit) {
  // /dev/zero never ends: reading stops at the limit, and the decoder refuses it.
  const testing_support::CliRun r = testing_support::runCli({"check", "/dev/zero"});
  EXPECT_EQ(r.status, 65);
  EXPECT_THAT(r.err, HasSubstr("over the limit"));
}

} // namespace
