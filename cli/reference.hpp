#pragma once

#include "cli/options.hpp"

#include <string>
#include <string_view>
#include <vector>

// The manual page and the shell completion, written from the descriptions
// the command line is parsed by, at build time, so neither can fall behind it.
namespace cli {

// An option as the manual and the completion need it.
struct OptionReference {
  std::vector<std::string> names; // "--out", "-h", or the positional's name
  bool positional = false;
  bool takesValue = false;
  std::string valueName;            // "DIR", "T", …
  std::vector<std::string> choices; // from a fixed set of values
  std::vector<std::string> offered; // offered by completion; others are taken too
  std::string description;
  bool required = false;   // a positional that must be given
  bool repeatable = false; // taken several times (an option) or several values (a positional)
};

struct CommandReference {
  std::string name; // empty for the tool itself
  std::string description;
  std::string footer;
  std::vector<OptionReference> options;
};

// The tool itself first, then each command in the order they were added.
std::vector<CommandReference> commandReference(const ToolDescription& tool);

// roff for man(1), section 1.
std::string manPage(const ToolDescription& tool);
// A bash script to source: `complete -F` for offer-activity.
std::string bashCompletion(const ToolDescription& tool);
// Each command's synopsis, as --help, the manual and the README give it:
// "offer-activity check [STATE...] [--now T] …", wrapped under its name.
// With `command`, that command's alone, and without the tool's own flags.
std::string usageBlock(const ToolDescription& tool, std::string_view command = {});
// "[--now T]", "[STATE...]", "[--at T]..." in a synopsis.
std::string synopsisWord(const OptionReference& option);

} // namespace cli
