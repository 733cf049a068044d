#pragma once

#include "cli/command.hpp"
#include "platform/system/version.hpp"
#include "simulator/activity_input.hpp"
#include "simulator/device.hpp"
#include "simulator/diagnostic.hpp"

#include <filesystem>
#include <optional>
#include <string>

// What the commands share: the input options, reading the input, instants on
// the command line, and printing findings.
namespace cli {

struct InputOptions {
  std::string statePath; // empty: the bundled example; "-": standard input
  std::optional<std::string> now; // absent: the real clock
  bool stale = false;
  std::string systemVersion;
  bool strict = false;
};

// STATE, --now, --stale, --system-version and --strict.
void addInputOptions(CommandDescription& command, InputOptions& options);

// An instant given to `option`, or a usage failure naming the option; none
// when the option was not given at all (an empty text is a mistake).
platform::system::Date instantOption(const std::string& option, const std::string& text,
                                     platform::system::Date today);
std::optional<platform::system::Date> instantOption(const std::string& option, const std::optional<std::string>& text,
                                                    platform::system::Date today);

platform::system::OperatingSystemVersion systemVersionOption(const std::string& text);

// A --device value (empty: the default phone), or a usage failure listing the known ones.
simulator::DeviceProfile deviceOption(const std::string& name);

struct LoadedInput {
  platform::system::Date now;
  platform::system::OperatingSystemVersion systemVersion;
  std::string source; // a path, "standard input" or "bundled example"
  simulator::ActivityInput input;
};

// Reads and reads-as-the-device-does the input at `now` (--now by default).
LoadedInput loadInput(const Environment& environment, const InputOptions& options,
                      std::optional<platform::system::Date> now = std::nullopt);

// The bytes of a file or standard input, at most `limit` of them: reading
// stops there, so an endless input costs no more than a long one.
std::string readLimited(const std::string& path, std::istream& in, std::size_t limit, std::string& source);

// Each on its own line: "warning: …", "note: …", "error: …".
void printDiagnostics(const simulator::Diagnostics& diagnostics, std::ostream& err);

// 65 on an error, 1 under --strict with a warning, else 0.
int statusFor(const simulator::Diagnostics& diagnostics, bool strict);

// Flushes standard output and turns a failed write into 74.
int finishOutput(const IO& io, int status);

} // namespace cli
