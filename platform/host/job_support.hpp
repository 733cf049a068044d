#pragma once

// Pieces of the host's job that every command shares: reading the command
// line's common options, loading and decoding a content state or push payload.
// Internal to platform/host.

#include "platform/host/job.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace platform::host {

// A failure that ends the job with a status and one line for the user.
struct HostError : std::runtime_error {
  HostError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

struct CommonOptions {
  std::string statePath; // empty: the bundled example; "-": standard input
  std::string now;       // empty: the real clock
  bool stale = false;
  std::string systemVersion;
};

// Adds STATE, --now, --stale and --system-version to a command.
void addCommonOptions(CLI::App& command, CommonOptions& options);

// An instant on the command line: ISO 8601, or seconds since 2001-01-01.
std::optional<system::Date> parseInstant(const std::string& text);
// The same, or a usage error that names the option it came from.
system::Date requireInstant(const std::string& option, const std::string& text);

struct LoadedActivity {
  system::Date now;
  system::OperatingSystemVersion systemVersion;
  std::optional<bool> staleMark; // absent before 16.2
  std::size_t inputBytes = 0;
  bool pushPayload = false;
  std::string source; // a path, "standard input" or "bundled example"
  DecodedActivity activity;
  std::vector<std::string> warnings;
};

// Sets the system version, reads and decodes the state (HostError on failure),
// and collects the warnings about it. Leaves the clock pinned at `now`.
LoadedActivity loadActivity(const std::vector<AnyWidget>& widgets, const CommonOptions& options, std::istream& in);

// "1 h 59 min", "2 d 3 h", "45 s".
std::string describeDuration(double seconds);

} // namespace platform::host
