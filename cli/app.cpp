// The tool's command line: its commands, --version and --help, suggestions
// for a misspelt command, and how every failure becomes an exit status.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/doc_tables.hpp"
#include "cli/options.hpp"
#include "cli/reference.hpp"
#include "cli/terminal.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "simulator/findings/describe.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#ifndef OFFER_VERSION
#define OFFER_VERSION "0.0.0"
#endif

namespace cli {
std::string_view toolVersion() { return OFFER_VERSION; }
} // namespace cli

namespace cli {

namespace {

constexpr const char* examples = R"(Examples:
  offer-activity check examples/push-update.json --now 2026-12-16T15:01:00Z
  offer-activity render examples/offer-state.json --now 2026-12-16T15:05:00Z --out out --strict \
      --baseline examples/ci/accepted-findings.json)";

// The tool's footer: every exit status, then examples.
std::string toolFooter() {
  std::string out = "Exit status:\n";
  for (const ExitStatusMeaning& e : exitStatusMeanings) {
    const std::string status = std::to_string(e.status);
    out += "  " + status + std::string(4 - status.size(), ' ') + std::string(e.meaning) + "\n";
  }
  return out + "\n" + examples;
}

// "--help,-h": the names as one option takes them.
std::string optionNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names)
    out += (out.empty() ? "" : ",") + n;
  return out;
}

// The one place the parsing library is used: each description becomes the
// option it describes, with its checks and shown default.
CLI::Option* addOption(CLI::App& command, const OptionDescription& o) {
  const std::string names = optionNames(o.names);
  CLI::Option* option = std::visit(
      [&](auto field) -> CLI::Option* {
        if constexpr (std::is_same_v<decltype(field), std::monostate>) {
          throw std::logic_error(names + " is bound to no field");
        } else if constexpr (std::is_same_v<decltype(field), bool*>) {
          return command.add_flag(names, *field, o.help);
        } else {
          return command.add_option(names, *field, o.help);
        }
      },
      o.field);
  // A number field's choices and range are checked as numbers, as the field
  // will read the value: "03" is the scale 3.
  const bool whole = std::holds_alternative<int*>(o.field);
  if (!o.valueName.empty()) option->option_text(o.valueName);
  if (!o.choices.empty()) {
    if (whole) {
      std::vector<int> numbers;
      for (const std::string& c : o.choices)
        numbers.push_back(std::stoi(c));
      option->check(CLI::IsMember(numbers));
    } else {
      option->check(CLI::IsMember(o.choices));
    }
  }
  if (o.range) {
    option->check(whole ? CLI::Range(static_cast<int>(o.range->first), static_cast<int>(o.range->second))
                        : CLI::Range(o.range->first, o.range->second));
  }
  if (!o.shownDefault.empty()) option->default_str(o.shownDefault);
  if (o.required) option->required();
  return option;
}

} // namespace

CommandLine::CommandLine() = default;
CommandLine::CommandLine(CommandLine&&) noexcept = default;
CommandLine::~CommandLine() = default;

CommandLine makeCommandLine() {
  CommandLine line;
  line.commands.push_back(makeCheckCommand());
  line.commands.push_back(makeTreeCommand());
  line.commands.push_back(makeRenderCommand());
  line.commands.push_back(makeTimelineCommand());
  line.commands.push_back(makeCompareCommand());
  line.commands.push_back(makeSchemaCommand());
  line.commands.push_back(makeRulesCommand());
  line.commands.push_back(makeServeCommand());
  line.commands.push_back(makePushServiceCommand());
  line.commands.push_back(makeProviderTokenCommand());

  ToolDescription& tool = line.tool;
  tool.name = "offer-activity";
  tool.help = "Shows what an offer Live Activity presents for a content state or push payload, as the phone would.";
  tool.footer = toolFooter();
  tool.version = std::string("offer-activity ") + OFFER_VERSION;
  tool.helpFlag.names = {"--help", "-h"};
  tool.helpFlag.help = "Print this help message and exit";
  tool.helpAllFlag.names = {"--help-all"};
  tool.helpAllFlag.help = "all commands' options";
  tool.versionFlag.names = {"--version"};
  tool.versionFlag.help = "Display program version information and exit";
  for (const auto& command : line.commands)
    tool.commands.push_back(command->describe());

  line.app = std::make_unique<CLI::App>(tool.help, tool.name);
  CLI::App& app = *line.app;
  app.require_subcommand(1);
  // Set before any command is added: each takes the tool's help flag as its own.
  app.set_help_flag(optionNames(tool.helpFlag.names), tool.helpFlag.help);
  app.set_help_all_flag(optionNames(tool.helpAllFlag.names), tool.helpAllFlag.help);
  app.set_version_flag(optionNames(tool.versionFlag.names), tool.version, tool.versionFlag.help);
  app.footer(tool.footer);
  for (std::size_t i = 0; i < line.commands.size(); ++i) {
    const CommandDescription& description = tool.commands[i];
    CLI::App* sub = app.add_subcommand(description.name, description.help);
    for (const OptionDescription& o : description.options)
      addOption(*sub, o);
    if (!description.footer.empty()) sub->footer(description.footer);
    line.registered.emplace_back(sub, line.commands[i].get());
  }
  return line;
}

namespace {
int runFiltered(const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments,
                IO io);
} // namespace

int run(const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments, IO io) {
  // Every line out passes the display filter, and every exception ends as a
  // status with one line saying what happened.
  DisplayStream out(io.out), err(io.err);
  const IO filtered{io.in, out, err, io.progress, io.outputClosed};
  try {
    return runFiltered(widgets, arguments, filtered);
  } catch (const std::bad_alloc&) {
    err << "error: out of memory; the input may be too large for this machine, or the memory limit (ulimit -v) too "
           "low\n";
    return finishOutput(filtered, exitOSError);
  } catch (const std::system_error& e) {
    err << "error: the system refused a resource the command needs: " << e.what() << '\n';
    return finishOutput(filtered, exitOSError);
  } catch (const std::exception& e) {
    err << "error: internal error: " << e.what() << '\n';
    return finishOutput(filtered, exitSoftware);
  } catch (...) {
    err << "error: internal error\n";
    return finishOutput(filtered, exitSoftware);
  }
}

namespace {

// An option the parser did not take, said as a person would fix it: the
// nearest option of the command it was written for, or where it belongs.
std::optional<std::string> optionHint(const ToolDescription& tool, const std::vector<std::string>& arguments) {
  const CommandDescription* command = nullptr;
  std::size_t commandAt = arguments.size();
  for (std::size_t i = 1; i < arguments.size() && !command; ++i) {
    for (const CommandDescription& c : tool.commands) {
      if (arguments[i] == c.name) {
        command = &c;
        commandAt = i;
      }
    }
  }
  auto namesOf = [&](const CommandDescription* c) {
    std::vector<std::string> names;
    for (const OptionDescription* flag : {&tool.helpFlag, &tool.helpAllFlag})
      names.insert(names.end(), flag->names.begin(), flag->names.end());
    if (!c) names.insert(names.end(), tool.versionFlag.names.begin(), tool.versionFlag.names.end());
    if (c) {
      for (const OptionDescription& o : c->options) {
        if (!o.positional()) names.insert(names.end(), o.names.begin(), o.names.end());
      }
    }
    return names;
  };
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-' || word == "-") continue;
    const std::string option = word.substr(0, word.find('='));
    const CommandDescription* scope = i > commandAt ? command : nullptr;
    const std::vector<std::string> known = namesOf(scope);
    if (std::find(known.begin(), known.end(), option) != known.end()) {
      // A value outside the option's fixed set: the nearest of the set, as
      // every misspelt name is answered.
      if (!scope) continue;
      const auto described =
          std::find_if(scope->options.begin(), scope->options.end(), [&](const OptionDescription& o) {
            return std::find(o.names.begin(), o.names.end(), option) != o.names.end();
          });
      if (described == scope->options.end() || described->choices.empty()) continue;
      const bool joined = word.find('=') != std::string::npos;
      if (!joined && i + 1 >= arguments.size()) continue;
      const std::string value = joined ? word.substr(word.find('=') + 1) : arguments[i + 1];
      if (std::find(described->choices.begin(), described->choices.end(), value) != described->choices.end()) continue;
      std::string message = option + ": " + simulator::quoteText(value, 40) + " is not one of ";
      for (std::size_t c = 0; c < described->choices.size(); ++c)
        message += (c == 0 ? "" : ", ") + described->choices[c];
      // A number is no misspelling of another.
      const bool numbers = std::all_of(described->choices.begin(), described->choices.end(), [](const std::string& c) {
        return !c.empty() && std::all_of(c.begin(), c.end(), [](char d) { return d >= '0' && d <= '9'; });
      });
      const auto near = numbers ? std::nullopt : simulator::closest(value, described->choices);
      if (near) message += "; did you mean \"" + *near + "\"?";
      return message;
    }
    const std::string quoted = simulator::quoteText(option, 40);
    if (!scope && command) {
      const std::vector<std::string> ofCommand = namesOf(command);
      if (std::find(ofCommand.begin(), ofCommand.end(), option) != ofCommand.end()) {
        return quoted + " is an option of " + command->name + ": write it after \"" + command->name + "\"";
      }
    }
    std::string message = quoted + " is not an option of " + (scope ? scope->name : std::string("offer-activity"));
    if (const auto near = simulator::closest(option, known)) return message + "; did you mean \"" + *near + "\"?";
    for (const CommandDescription& other : tool.commands) {
      if (&other == scope) continue;
      const std::vector<std::string> theirs = namesOf(&other);
      if (std::find(theirs.begin(), theirs.end(), option) != theirs.end())
        return message + " (" + other.name + " takes it)";
    }
    return message;
  }
  return std::nullopt;
}

int runFiltered(const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments,
                IO io) {
  CommandLine line = makeCommandLine();
  CLI::App& app = *line.app;
  const auto& registered = line.registered;
  std::vector<std::string> names;
  for (const auto& entry : registered)
    names.push_back(entry.first->get_name());

  // The packaging asks the tool for its manual page and completion, so both
  // always describe the command line this binary parses.
  if (arguments.size() == 2 && arguments[1] == "--generate-man-page") {
    io.out << manPage(line.tool);
    return finishOutput(io, exitOK);
  }
  if (arguments.size() == 2 && arguments[1] == "--generate-bash-completion") {
    io.out << bashCompletion(line.tool);
    return finishOutput(io, exitOK);
  }
  // The documents' generated tables, so none can fall behind the tool.
  if (arguments.size() >= 2 && arguments[1] == "--generate-doc") {
    if (arguments.size() == 3) {
      if (const auto text = docTopic(arguments[2], line.tool, widgets)) {
        io.out << *text;
        return finishOutput(io, exitOK);
      }
    }
    std::string known;
    for (const std::string& t : docTopics())
      known += (known.empty() ? "" : ", ") + t;
    io.err << "error: --generate-doc takes one of " << known << "\n";
    return exitUsage;
  }

  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  if (!reversed.empty()) reversed.pop_back(); // the program name

  // A word where the command goes that names none: say which was meant.
  if (!reversed.empty()) {
    const std::string& first = reversed.back();
    const bool isCommand = std::find(names.begin(), names.end(), first) != names.end();
    if (!first.empty() && first[0] != '-' && !isCommand) {
      std::string message = "error: \"" + first + "\" is not a command";
      if (auto near = simulator::closest(first, names)) message += "; did you mean \"" + *near + "\"?";
      io.err << message << "\nrun 'offer-activity --help' for usage\n";
      return exitUsage;
    }
  }

  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    io.out << app.help();
    return finishOutput(io, exitOK);
  } catch (const CLI::CallForAllHelp&) {
    io.out << app.help("", CLI::AppFormatMode::All);
    return finishOutput(io, exitOK);
  } catch (const CLI::CallForVersion&) {
    io.out << app.version() << '\n';
    return finishOutput(io, exitOK);
  } catch (const CLI::ParseError& e) {
    const auto hint = optionHint(line.tool, arguments);
    io.err << "error: " << (hint ? *hint : std::string(e.what())) << "\nrun 'offer-activity --help' for usage\n";
    return exitUsage;
  }

  const Environment environment{widgets, io, platform::system::Date::now()};
  try {
    for (const auto& [sub, command] : registered) {
      if (sub->parsed()) return finishOutput(io, command->run(environment));
    }
    return exitUsage;
  } catch (const Failure& failure) {
    io.err << "error: " << failure.what() << '\n';
    return finishOutput(io, failure.status);
  }
}

} // namespace

} // namespace cli
