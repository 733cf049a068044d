#pragma once

#include "cli/options.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

// The tool on top of the simulator: one file per command, and the only code
// that reads files, prints or chooses an exit status.
namespace cli {

// Exit statuses, after sysexits.h.
enum ExitStatus : int {
  exitOK = 0,
  exitFindings = 1, // --strict and a warning was given
  exitUsage = 64,
  exitDataError = 65,
  exitNoInput = 66,
  exitUnavailable = 69, // the address to listen on is taken or not ours
  exitSoftware = 70,
  exitOSError = 71, // the system cannot give what the command needs: memory, threads
  exitIOError = 74,
  // Standard output's reader went away (`| head`): the tool stops without a
  // word, as a command-line tool killed by SIGPIPE does (128 + 13).
  exitOutputClosed = 141,
};

// What each status means, as --help, the manual and the README say it.
struct ExitStatusMeaning {
  int status;
  std::string_view meaning;
};
inline constexpr ExitStatusMeaning exitStatusMeanings[] = {
    {exitOK, "success"},
    {exitFindings, "--strict, and a warning was given (notes never count); or a compared picture differs"},
    {exitUsage, "a bad command line"},
    {exitDataError, "input the device cannot show (an error finding)"},
    {exitNoInput, "an unreadable input file"},
    {exitUnavailable, "serve and push-service: the address cannot be listened on (a port in use, an address not "
                      "this machine's)"},
    {exitSoftware, "an internal error (a fault of the tool; please report it)"},
    {exitOSError, "the system cannot give what the command needs (memory under ulimit -v, threads)"},
    {exitIOError, "an output that cannot be written"},
    {exitOutputClosed, "standard output closed by its reader (| head): the tool stops without a word, as a tool "
                       "ended by SIGPIPE does"},
};

struct IO {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Where a progress line may be redrawn in place: the terminal itself, raw,
  // or none when standard error is not a terminal.
  std::ostream* progress = nullptr;
  // Whether standard output is a pipe or socket its reader has closed; none:
  // never (a stream in memory).
  bool (*outputClosed)() = nullptr;
};

// What every command runs with.
struct Environment {
  const std::vector<platform::host::AnyWidget>& widgets;
  IO io;
  // The real clock's reading when the command started: the default instant,
  // and what a number given by mistake as UNIX time is recognised against.
  platform::system::Date today;
};

// A failure that ends the command with a status and one line for the user.
struct Failure : std::runtime_error {
  Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

class Command {
public:
  virtual ~Command() = default;
  // Its name, help and options, bound to the fields `run` reads; called once,
  // before the command line is parsed.
  virtual CommandDescription describe() = 0;
  virtual int run(const Environment& environment) = 0;
};

std::unique_ptr<Command> makeCheckCommand();
std::unique_ptr<Command> makeTreeCommand();
std::unique_ptr<Command> makeRulesCommand();
std::unique_ptr<Command> makeRenderCommand();
std::unique_ptr<Command> makeTimelineCommand();
std::unique_ptr<Command> makeServeCommand();
std::unique_ptr<Command> makePushServiceCommand();
std::unique_ptr<Command> makeProviderTokenCommand();
std::unique_ptr<Command> makeCompareCommand();
std::unique_ptr<Command> makeSchemaCommand();

// The tool's command line with every command on it; the commands hold what
// it parses into, so they live as long as it does. `tool` is what `app`, the
// parser, was made from, and what the manual page is written from.
struct CommandLine {
  CommandLine();
  CommandLine(CommandLine&&) noexcept;
  ~CommandLine();
  ToolDescription tool;
  std::unique_ptr<CLI::App> app;
  std::vector<std::unique_ptr<Command>> commands;
  std::vector<std::pair<CLI::App*, Command*>> registered;
};
CommandLine makeCommandLine();

// "0.7.0": the version the tool reports and writes into its logs.
std::string_view toolVersion();

// The whole tool for one command line (arguments[0] is the program name).
int run(const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments, IO io);

} // namespace cli
