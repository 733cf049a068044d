#pragma once

#include "platform/host/widget_bundle.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace platform::host {

// Exit statuses, after sysexits.h.
enum ExitStatus : int {
  exitOK = 0,
  exitWarnings = 1, // --strict and a warning was given
  exitUsage = 64,
  exitDataError = 65,
  exitNoInput = 66,
  exitIOError = 74,
};

struct HostIO {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// The host's whole job for one command line (arguments[0] is the program
// name). Machine output goes to `out`, warnings and errors to `err`, one line each.
int runHost(const std::vector<AnyWidget>& widgets, const std::vector<std::string>& arguments, HostIO io);

} // namespace platform::host
