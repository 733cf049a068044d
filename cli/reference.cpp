#include "cli/reference.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <variant>

#ifndef OFFER_VERSION
#define OFFER_VERSION "0.0.0"
#endif

namespace cli {

namespace {

OptionReference referenceOf(const OptionDescription& option) {
  OptionReference o;
  o.names = option.names;
  o.positional = option.positional();
  o.takesValue = option.takesValue();
  o.valueName = option.valueName;
  o.choices = option.choices;
  o.offered = option.offered;
  o.description = option.help;
  o.required = option.required;
  o.repeatable = std::holds_alternative<std::vector<std::string>*>(option.field);
  return o;
}

// roff treats a leading dot or quote as a request and a backslash as an escape.
std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string synopsisOf(const OptionReference& o) {
  std::string text = o.names.front();
  if (o.positional) return text;
  if (!o.takesValue) return text;
  if (!o.choices.empty()) {
    std::string joined;
    for (const std::string& c : o.choices)
      joined += (joined.empty() ? "" : "|") + c;
    return text + " " + joined;
  }
  return text + " " + (o.valueName.empty() ? "VALUE" : o.valueName);
}

// One option of the synopsis, as running text: [\fB--out\fR \fIDIR\fR].
std::string synopsisLine(const OptionReference& o) {
  if (o.positional) {
    const std::string name = "\\fI" + roff(o.names.front()) + "\\fR" + (o.repeatable ? "..." : "");
    return o.required ? name : "[" + name + "]";
  }
  const std::string full = synopsisOf(o);
  const auto space = full.find(' ');
  // An option that must be given is no option: no brackets.
  const std::string open = o.required ? "" : "[", close = o.required ? "" : "]";
  if (space == std::string::npos) return open + "\\fB" + roff(full) + "\\fR" + close;
  return open + "\\fB" + roff(full.substr(0, space)) + "\\fR \\fI" + roff(full.substr(space + 1)) + "\\fR" + close;
}

std::string words(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& w : list)
    out += (out.empty() ? "" : " ") + w;
  return out;
}

// A value that names a folder; other values complete as files.
bool takesFolder(const OptionReference& o) {
  for (const std::string& n : o.names) {
    if (n == "--out" || n == "--compare") return true;
  }
  return o.valueName == "DIR";
}

bool isHelp(const OptionReference& o) { return o.names.front() == "--help" || o.names.front() == "--help-all"; }

} // namespace

std::string synopsisWord(const OptionReference& o) {
  if (o.positional) {
    std::string name = o.names.front();
    if (!o.choices.empty()) {
      name.clear();
      for (const std::string& c : o.choices)
        name += (name.empty() ? "" : "|") + c;
    }
    name += o.repeatable ? "..." : "";
    return o.required ? name : "[" + name + "]";
  }
  return (o.required ? synopsisOf(o) : "[" + synopsisOf(o) + "]") + (o.repeatable ? "..." : "");
}

std::string usageBlock(const ToolDescription& tool, std::string_view only) {
  const std::vector<CommandReference> commands = commandReference(tool);
  constexpr std::size_t width = 110;
  std::size_t longest = 0;
  for (std::size_t i = 1; i < commands.size(); ++i) {
    if (only.empty() || commands[i].name == only) longest = std::max(longest, commands[i].name.size());
  }
  const std::string indent(std::string("offer-activity ").size() + longest + 1, ' ');
  std::string out;
  for (std::size_t i = 1; i < commands.size(); ++i) {
    if (!only.empty() && commands[i].name != only) continue;
    std::string line = "offer-activity " + commands[i].name + std::string(longest - commands[i].name.size(), ' ');
    for (const OptionReference& o : commands[i].options) {
      if (isHelp(o)) continue;
      const std::string word = synopsisWord(o);
      if (line.size() + 1 + word.size() > width && line.size() > indent.size()) {
        out += line + "\n";
        line = indent.substr(1);
      }
      line += " " + word;
    }
    out += line + "\n";
  }
  if (!only.empty()) return out;
  std::string flags;
  for (const OptionReference& o : commands.front().options)
    flags += (flags.empty() ? "" : " | ") + o.names.front();
  out += "offer-activity " + flags + "\n";
  return out;
}

std::vector<CommandReference> commandReference(const ToolDescription& tool) {
  std::vector<CommandReference> out{{"", tool.help, tool.footer, {}}};
  for (const OptionDescription* flag : {&tool.helpFlag, &tool.helpAllFlag, &tool.versionFlag}) {
    out.front().options.push_back(referenceOf(*flag));
  }
  for (const CommandDescription& command : tool.commands) {
    CommandReference& c = out.emplace_back(CommandReference{command.name, command.help, command.footer, {}});
    c.options.push_back(referenceOf(tool.helpFlag));
    c.options.push_back(referenceOf(tool.helpAllFlag));
    for (const OptionDescription& option : command.options)
      c.options.push_back(referenceOf(option));
  }
  return out;
}

std::string manPage(const ToolDescription& description) {
  const std::vector<CommandReference> commands = commandReference(description);
  const CommandReference& tool = commands.front();
  std::ostringstream out;
  out << ".TH OFFER\\-ACTIVITY 1 \"\" \"offer-activity " << OFFER_VERSION << "\" \"User Commands\"\n"
      << ".SH NAME\noffer\\-activity \\- " << roff(tool.description) << "\n"
      << ".SH SYNOPSIS\n";
  for (std::size_t i = 1; i < commands.size(); ++i) {
    out << ".B offer\\-activity " << commands[i].name << "\n";
    for (const OptionReference& o : commands[i].options) {
      if (isHelp(o)) continue;
      out << synopsisLine(o) << "\n";
    }
    out << ".br\n";
  }
  out << ".B offer\\-activity\n.RB [ \\-\\-version | \\-\\-help | \\-\\-help\\-all ]\n";
  out << ".SH DESCRIPTION\n" << roff(tool.description) << "\n";
  out << ".SH COMMANDS\n";
  for (std::size_t i = 1; i < commands.size(); ++i) {
    const CommandReference& c = commands[i];
    out << ".SS " << c.name << "\n" << roff(c.description) << "\n";
    for (const OptionReference& o : c.options) {
      out << ".TP\n.B " << roff(synopsisOf(o)) << "\n" << roff(o.description) << "\n";
    }
    if (!c.footer.empty()) out << ".PP\n.nf\n" << roff(c.footer) << "\n.fi\n";
  }
  out << ".SH OPTIONS\n";
  for (const OptionReference& o : tool.options) {
    out << ".TP\n.B " << roff(words(o.names)) << "\n" << roff(o.description) << "\n";
  }
  if (!tool.footer.empty()) out << ".SH EXIT STATUS AND EXAMPLES\n.nf\n" << roff(tool.footer) << "\n.fi\n";
  out << ".SH SEE ALSO\nThe documentation in /usr/share/doc/offer\\-activity.\n";
  return out.str();
}

std::string bashCompletion(const ToolDescription& tool) {
  const std::vector<CommandReference> commands = commandReference(tool);
  std::vector<std::string> names;
  for (std::size_t i = 1; i < commands.size(); ++i)
    names.push_back(commands[i].name);
  std::vector<std::string> toolOptions;
  for (const OptionReference& o : commands.front().options)
    toolOptions.insert(toolOptions.end(), o.names.begin(), o.names.end());

  std::ostringstream out;
  out << "# bash completion for offer-activity " << OFFER_VERSION << "; written by offer-activity itself\n"
      << "_offer_activity() {\n"
      << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" command=\"\" i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case \"${COMP_WORDS[i]}\" in\n"
      << "      " <<
      [&] {
        std::string alternatives;
        for (const std::string& n : names)
          alternatives += (alternatives.empty() ? "" : "|") + n;
        return alternatives;
      }()
      << ") command=\"${COMP_WORDS[i]}\"; break ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  local options=\"\" folders=\"\" values=\"\" choices=\"\" words=\"\"\n"
      << "  case \"$command\" in\n"
      << "    \"\") COMPREPLY=($(compgen -W \"" << words(names) << " " << words(toolOptions)
      << "\" -- \"$cur\")); return ;;\n";
  for (std::size_t i = 1; i < commands.size(); ++i) {
    std::vector<std::string> options, folders, valued, positionals;
    std::string choiceCases;
    for (const OptionReference& o : commands[i].options) {
      if (o.positional) {
        positionals.insert(positionals.end(), o.choices.begin(), o.choices.end());
        continue;
      }
      options.insert(options.end(), o.names.begin(), o.names.end());
      if (!o.takesValue) continue;
      valued.insert(valued.end(), o.names.begin(), o.names.end());
      if (takesFolder(o)) folders.insert(folders.end(), o.names.begin(), o.names.end());
      const std::vector<std::string>& completed = o.choices.empty() ? o.offered : o.choices;
      if (!completed.empty()) {
        for (const std::string& n : o.names)
          choiceCases += " " + n + "=" + [&] {
            std::string joined;
            for (const std::string& c : completed)
              joined += (joined.empty() ? "" : ",") + c;
            return joined;
          }();
      }
    }
    out << "    " << commands[i].name << ") options=\"" << words(options) << "\" folders=\" " << words(folders)
        << " \" values=\" " << words(valued) << " \" choices=\"" << choiceCases << " \" words=\"" << words(positionals)
        << "\" ;;\n";
  }
  out << "  esac\n"
      << "  local choice\n"
      << "  for choice in $choices; do\n"
      << "    if [[ \"${choice%%=*}\" == \"$prev\" ]]; then\n"
      << "      local list=\"${choice#*=}\"\n"
      << "      COMPREPLY=($(compgen -W \"${list//,/ }\" -- \"$cur\"))\n"
      << "      return\n"
      << "    fi\n"
      << "  done\n"
      << "  if [[ \"$folders\" == *\" $prev \"* ]]; then COMPREPLY=($(compgen -d -- \"$cur\")); return; fi\n"
      << "  if [[ \"$values\" == *\" $prev \"* ]]; then COMPREPLY=(); return; fi\n"
      << "  if [[ \"$cur\" == -* ]]; then COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")); return; fi\n"
      << "  if [[ -n \"$words\" ]]; then COMPREPLY=($(compgen -W \"$words\" -- \"$cur\")); return; fi\n"
      << "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "}\n"
      << "complete -o filenames -F _offer_activity offer-activity\n";
  return out.str();
}

} // namespace cli
