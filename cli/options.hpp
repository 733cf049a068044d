#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What each command takes on the command line, written down as data bound to
// the command's own fields. The parser (app.cpp) and the manual page and
// completion (reference.cpp) are both made from it, so none of them can
// describe an option the others do not have, and no command file needs the
// parsing library.
namespace cli {

// The field a value is parsed into. A flag sets a bool; the tool's own flags
// (--help, --version) act at once and fill nothing.
using OptionField = std::variant<std::monostate, bool*, int*, double*, std::string*, std::optional<std::string>*,
                                 std::vector<std::string>*>;

struct OptionDescription {
  std::vector<std::string> names; // "--out"; "--help", "-h"; or a positional's "STATE"
  OptionField field;
  std::string help;
  std::string valueName;                          // stands for the value in the help ("DIR"); empty: its type does
  std::vector<std::string> choices;               // the only values taken; none: any
  std::vector<std::string> offered;               // values completion offers where others are taken too (device names)
  std::optional<std::pair<double, double>> range; // the least and the most taken
  std::string shownDefault;                       // the default the help shows; empty: none
  bool required = false;

  bool positional() const { return names.front().front() != '-'; }
  bool takesValue() const {
    return !std::holds_alternative<std::monostate>(field) && !std::holds_alternative<bool*>(field);
  }

  // Each returns the option again, so a declaration reads as one sentence:
  // `command.option("--format", format_, "png or svg").oneOf({"png", "svg"}).showDefault();`
  OptionDescription& oneOf(std::vector<std::string> values);
  OptionDescription& oneOf(std::initializer_list<int> values);
  OptionDescription& between(double least, double most);
  OptionDescription& offers(std::vector<std::string> values);
  OptionDescription& valueShownAs(std::string name);
  // Shows the field's value as the command starts, which is what an option
  // not given leaves in it.
  OptionDescription& showDefault();
  // Shows `text` where the field's empty value stands for a default chosen later.
  OptionDescription& showDefault(std::string text);
  OptionDescription& mustBeGiven();
};

struct CommandDescription {
  CommandDescription(std::string name, std::string help) : name(std::move(name)), help(std::move(help)) {}

  std::string name;
  std::string help;
  std::string footer;
  std::vector<OptionDescription> options; // in the order the help lists them
  // The keys of the object --json prints, in order; and those it adds only
  // with another option, each with that option ("comparisons", "--compare").
  // The help and the docs list them from here, and a test holds the output to it.
  std::vector<std::string> jsonKeys;
  std::vector<std::pair<std::string, std::string>> jsonKeysWith;

  // --json, its help saying the keys above: set them first.
  OptionDescription& jsonFlag(bool& field, const std::string& more = "");

  template <class T> OptionDescription& positional(std::string name, T& field, std::string text) {
    return add(std::move(name), OptionField(&field), std::move(text));
  }
  template <class T> OptionDescription& option(std::string name, T& field, std::string text) {
    return add(std::move(name), OptionField(&field), std::move(text));
  }
  OptionDescription& flag(std::string name, bool& field, std::string text) {
    return add(std::move(name), OptionField(&field), std::move(text));
  }

private:
  OptionDescription& add(std::string name, OptionField field, std::string text);
};

// {"files", "diagnostics"}: keys as a reader meets them.
std::string keyList(const std::vector<std::string>& keys);

// The tool: its own flags, and its commands in the order they are listed.
struct ToolDescription {
  std::string name;
  std::string help;
  std::string footer;
  std::string version; // what --version prints
  // Every command takes the two help flags as well.
  OptionDescription helpFlag;
  OptionDescription helpAllFlag; // the help with every command's options
  OptionDescription versionFlag;
  std::vector<CommandDescription> commands;
};

} // namespace cli
