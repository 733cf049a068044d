// The manual page and bash completion against the command line they are
// written from: every command and option appears, and the completion works
// in a real bash.
#include "cli/command.hpp"
#include "cli/options.hpp"
#include "cli/reference.hpp"
#include "cli_test_support.hpp"

#include <CLI/CLI.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using ::testing::HasSubstr;

class CliReference : public testing_support::ScratchDirTest {
protected:
  // The words bash offers after `offer-activity WORDS…`, the last being the one completed.
  std::set<std::string> complete(const std::vector<std::string>& words) {
    std::string array = "offer-activity";
    for (const std::string& w : words)
      array += " '" + w + "'";
    const std::string script =
        file("complete.sh", completion + "\nCOMP_WORDS=(" + array + ")\nCOMP_CWORD=" + std::to_string(words.size()) +
                                "\n_offer_activity\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
    std::set<std::string> out;
    FILE* pipe = ::popen(("bash --norc --noprofile " + script + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string word(line);
      if (!word.empty() && word.back() == '\n') word.pop_back();
      if (!word.empty()) out.insert(word);
    }
    EXPECT_EQ(::pclose(pipe), 0);
    return out;
  }

  std::string completion = testing_support::runCli({"--generate-bash-completion"}).out;
};

TEST_F(CliReference, BashCompletesEveryCommandAndEachCommandsOptions) {
  const cli::CommandLine line = cli::makeCommandLine();
  std::set<std::string> commands;
  for (const CLI::App* sub : line.app->get_subcommands([](const CLI::App*) { return true; }))
    commands.insert(sub->get_name());
  EXPECT_THAT(commands, ::testing::IsSupersetOf({"check", "tree", "render", "timeline", "compare", "schema"}));

  const std::set<std::string> first = complete({""});
  for (const std::string& c : commands)
    EXPECT_TRUE(first.count(c)) << c;
  EXPECT_TRUE(first.count("--version"));

  // Exactly the parser's options: the completion is written from the same
  // declarations, not read back from the parser, so it could offer more.
  for (const CLI::App* sub : line.app->get_subcommands([](const CLI::App*) { return true; })) {
    std::set<std::string> parsed;
    for (const CLI::Option* option : sub->get_options()) {
      for (const std::string& name : option->get_lnames())
        parsed.insert("--" + name);
      for (const std::string& name : option->get_snames())
        parsed.insert("-" + name);
    }
    EXPECT_EQ(complete({sub->get_name(), "-"}), parsed) << sub->get_name();
  }
}

TEST_F(CliReference, BashCompletesFixedValuesAndFolders) {
  EXPECT_EQ(complete({"render", "--format", ""}), (std::set<std::string>{"png", "svg"}));
  EXPECT_EQ(complete({"render", "--presentation", "comp"}), (std::set<std::string>{"compact"}));
  EXPECT_EQ(complete({"schema", "pay"}), (std::set<std::string>{"payload"}));
  // Offered, though a profile's full name is taken too.
  EXPECT_THAT(complete({"render", "--device", ""}), ::testing::Contains("iphone-15-pro-max"));
  std::filesystem::create_directories(dir / "goldens");
  file("goldens.txt", "x");
  EXPECT_EQ(complete({"compare", "a", "b", "--out", (dir / "gold").string()}),
            (std::set<std::string>{(dir / "goldens").string()}));
}

TEST(CliManual, NamesEveryCommandAndOptionWithTheExitCodesAndExamples) {
  const std::string page = testing_support::runCli({"--generate-man-page"}).out;
  EXPECT_THAT(page, ::testing::StartsWith(".TH OFFER\\-ACTIVITY 1"));
  const cli::CommandLine line = cli::makeCommandLine();
  for (const CLI::App* sub : line.app->get_subcommands([](const CLI::App*) { return true; })) {
    EXPECT_THAT(page, HasSubstr(".SS " + sub->get_name()));
    for (const CLI::Option* option : sub->get_options()) {
      for (std::string name : option->get_lnames()) {
        for (std::size_t at = 0; (at = name.find('-', at)) != std::string::npos; at += 2)
          name.replace(at, 1, "\\-");
        EXPECT_NE(page.find(".B \\-\\-" + name), std::string::npos)
            << sub->get_name() << " --" << option->get_lnames().front();
      }
    }
  }
  EXPECT_THAT(page, HasSubstr("65  input the device cannot show"));
  EXPECT_THAT(page, HasSubstr("Example:\n  offer\\-activity compare"));
}

TEST(CliHelp, TheToolAndEveryCommandShowAnExample) {
  const auto help = testing_support::runCli({"--help"});
  EXPECT_THAT(help.out, HasSubstr("Exit status:"));
  EXPECT_THAT(help.out, HasSubstr("Examples:\n  offer-activity "));
  const cli::CommandLine line = cli::makeCommandLine();
  for (const CLI::App* sub : line.app->get_subcommands([](const CLI::App*) { return true; })) {
    const auto r = testing_support::runCli({sub->get_name(), "--help"});
    EXPECT_EQ(r.status, 0) << sub->get_name();
    EXPECT_THAT(r.out, HasSubstr("Example:\n  offer-activity " + sub->get_name() + " ")) << sub->get_name();
  }
}

// A mistaken option is answered as a misspelt command is: with what was meant.
TEST(CliHelp, AMistakenOptionSaysWhatWasMeant) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"check", "--nwo", "2026-12-16T15:00:00Z"}, "\"--nwo\" is not an option of check; did you mean \"--now\"?"},
      {{"render", "--scael", "2"}, "did you mean \"--scale\"?"},
      {{"--now", "2026-12-16T15:00:00Z", "check"}, "\"--now\" is an option of check: write it after \"check\""},
      {{"check", "--every", "1m"}, "\"--every\" is not an option of check (timeline takes it)"},
      {{"render", "--device", "iphone-15-pr"}, "did you mean \"iphone-15-pro\"?"},
      {{"render", "--presentation", "lockscreen"},
       "--presentation: \"lockscreen\" is not one of all, lock-screen, expanded, compact, minimal"},
      {{"render", "--presentation", "lockscreen"}, "did you mean \"lock-screen\"?"},
      {{"render", "--format=pgn"}, "--format: \"pgn\" is not one of png, svg; did you mean \"png\"?"},
      {{"render", "--scale", "4"}, "--scale: \"4\" is not one of 1, 2, 3\n"},
      {{"render", "--device", "iphone-16-pro-mx"}, "did you mean \"iphone-16-pro-max\"?"},
      // A model the tool does not know: the nearest of its family and size,
      // not the nearest spelling ("iphone-17" is one letter from "iphone-15").
      {{"render", "--device", "iphone-17"}, "the nearest known is \"iphone-16\""},
      {{"render", "--device", "iPhone 17 Pro Max"}, "the nearest known is \"iphone-16-pro-max\""},
      {{"render", "--device", "iphone-17-pro"}, "the nearest known is \"iphone-16-pro\""},
      {{"render", "--device", "iphone-13-mini"}, "the nearest known is \"iphone-se\""},
      {{"render", "--device", "iPad Pro 12.9-inch"}, "the nearest known is \"ipad-13\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const auto r = testing_support::runCli(args);
    EXPECT_EQ(r.status, 64) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
}

} // namespace

namespace {

// The keys each command's --json help lists, and the docs' table of them
// (made from the same list), are the keys it prints, in order.
class JsonKeys : public testing_support::ScratchDirTest {};

TEST_F(JsonKeys, EachCommandPrintsTheKeysItsHelpLists) {
  const cli::CommandLine line = cli::makeCommandLine();
  const std::string examples = OFFER_EXAMPLES_DIR;
  const std::string out = (dir / "out").string(), golden = (dir / "golden").string();
  ASSERT_EQ(testing_support::runCli({"render", examples + "/offer-state.json", "--now", "2026-12-16T15:05:00Z", "--out",
                                     golden, "--scale", "1"})
                .status,
            0);
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs{
      {{"check", examples + "/push-update.json", "--now", "2026-12-16T15:05:00Z", "--json"}, ""},
      {{"render", examples + "/offer-state.json", "--now", "2026-12-16T15:05:00Z", "--out", out, "--json"}, ""},
      {{"render", examples + "/offer-state.json", "--now", "2026-12-16T15:05:00Z", "--out", out, "--scale", "1",
        "--compare", golden, "--json"},
       "--compare"},
      {{"timeline", examples + "/scenario-ends-cleanly.json", "--json"}, ""},
      {{"compare", golden, golden, "--json"}, ""},
      {{"rules", "--json"}, ""},
  };
  std::set<std::string> covered;
  for (const auto& [args, with] : runs) {
    SCOPED_TRACE(args.front() + " " + with);
    const auto command =
        std::find_if(line.tool.commands.begin(), line.tool.commands.end(),
                     [&, &args = args](const cli::CommandDescription& c) { return c.name == args.front(); });
    ASSERT_NE(command, line.tool.commands.end());
    std::vector<std::string> expected = command->jsonKeys;
    for (const auto& [key, option] : command->jsonKeysWith) {
      if (!with.empty() && option.starts_with(with)) expected.push_back(key);
    }
    const auto r = testing_support::runCli(args);
    ASSERT_LE(r.status, 1) << r.err;
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> printed;
    for (auto it = document.begin(); it != document.end(); ++it)
      printed.push_back(it.key());
    EXPECT_EQ(printed, expected);
    covered.insert(args.front());
  }
  for (const cli::CommandDescription& c : line.tool.commands) {
    if (!c.jsonKeys.empty()) {
      EXPECT_TRUE(covered.count(c.name)) << c.name << " lists JSON keys no run here checks";
    }
  }
}

} // namespace
