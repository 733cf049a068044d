#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

// The manual page and the shell completion, written from the command line's
// own definitions at build time, so neither can fall behind it.
namespace cli {

// An option as the manual and the completion need it.
struct OptionReference {
  std::vector<std::string> names; // "--out", "-h", or the positional's name
  bool positional = false;
  bool takesValue = false;
  std::string valueName;            // "DIR", "T", …
  std::vector<std::string> choices; // from a fixed set of values
  std::string description;
};

struct CommandReference {
  std::string name; // empty for the tool itself
  std::string description;
  std::string footer;
  std::vector<OptionReference> options;
};

// The tool itself first, then each command in the order they were added.
std::vector<CommandReference> commandReference(const CLI::App& app);

// roff for man(1), section 1.
std::string manPage(const CLI::App& app);
// A bash script to source: `complete -F` for offer-activity.
std::string bashCompletion(const CLI::App& app);

} // namespace cli
