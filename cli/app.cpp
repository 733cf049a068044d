// The tool's command line: its commands, --version and --help, suggestions
// for a misspelt command, and how every failure becomes an exit status.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/reference.hpp"
#include "cli/terminal.hpp"
#include "simulator/findings/describe.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <new>
#include <system_error>
#include <istream>
#include <ostream>

#ifndef OFFER_VERSION
#define OFFER_VERSION "0.0.0"
#endif

namespace cli {

namespace {

constexpr const char* exitCodes = R"(Exit status:
  0   success
  1   --strict, and a warning was given (notes never count); or a compared picture differs
  64  a bad command line
  65  input the device cannot show (an error finding)
  66  an unreadable input file
  69  serve: the address cannot be listened on
  70  an internal error (a fault of the tool; please report it)
  71  the system cannot give what the command needs (memory, threads)
  74  an output that cannot be written

Examples:
  offer-activity check examples/push-update.json --now 2026-12-16T15:01:00Z
  offer-activity render examples/offer-state.json --now 2026-12-16T15:05:00Z --out out --strict)";

} // namespace

CommandLine::CommandLine() = default;
CommandLine::CommandLine(CommandLine&&) noexcept = default;
CommandLine::~CommandLine() = default;

CommandLine makeCommandLine() {
  CommandLine line;
  line.app = std::make_unique<CLI::App>(
      "Shows what an offer Live Activity presents for a content state or push payload, as the phone would.",
      "offer-activity");
  CLI::App& app = *line.app;
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "all commands' options");
  app.set_version_flag("--version", std::string("offer-activity ") + OFFER_VERSION);
  app.footer(exitCodes);

  line.commands.push_back(makeCheckCommand());
  line.commands.push_back(makeTreeCommand());
  line.commands.push_back(makeRenderCommand());
  line.commands.push_back(makeTimelineCommand());
  line.commands.push_back(makeCompareCommand());
  line.commands.push_back(makeSchemaCommand());
  line.commands.push_back(makeServeCommand());
  for (const auto& command : line.commands) line.registered.emplace_back(command->add(app), command.get());
  return line;
}

namespace {
int runFiltered(const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments, IO io);
} // namespace

int run(const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments, IO io) {
  // Every line out passes the display filter, and every exception ends as a
  // status with one line saying what happened.
  DisplayStream out(io.out), err(io.err);
  const IO filtered{io.in, out, err, io.progress};
  try {
    return runFiltered(widgets, arguments, filtered);
  } catch (const std::bad_alloc&) {
    err << "error: out of memory; the input may be too large for this machine, or the memory limit (ulimit -v) too low\n";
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

int runFiltered(const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments, IO io) {
  CommandLine line = makeCommandLine();
  CLI::App& app = *line.app;
  const auto& registered = line.registered;
  std::vector<std::string> names;
  for (const auto& entry : registered) names.push_back(entry.first->get_name());

  // The packaging asks the tool for its manual page and completion, so both
  // always describe the command line this binary parses.
  if (arguments.size() == 2 && arguments[1] == "--generate-man-page") {
    io.out << manPage(app);
    return finishOutput(io, exitOK);
  }
  if (arguments.size() == 2 && arguments[1] == "--generate-bash-completion") {
    io.out << bashCompletion(app);
    return finishOutput(io, exitOK);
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
    io.err << "error: " << e.what() << "\nrun 'offer-activity --help' for usage\n";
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
