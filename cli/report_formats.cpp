#include "cli/report_formats.hpp"

#include "cli/command.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace cli {

namespace {

using simulator::Diagnostic;
using simulator::Json;
using simulator::Severity;

// A file as a URI reference: relative as given, an absolute path as a file
// URI (a relative reference may not begin with "/"); every byte but the
// unreserved ones and "/" percent-encoded ("<stdin>" is "%3Cstdin%3E").
std::string uriOf(const std::string& file) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = file.starts_with('/') ? "file://" : "";
  for (const char c : file) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

// SARIF's levels are the tool's severities, by the same names.
std::string levelOf(Severity severity) { return std::string(simulator::name(severity)); }

// Where the package installs the tool's own documents: a code that rests
// only on the tool's rules or on models is explained there.
constexpr std::string_view installedDiagnostics = "file:///usr/share/doc/offer-activity/docs/diagnostics.md";

// The page a code's rulebook rows rest on: the first row that has one; the
// tool's own page of findings for a code no published page decides.
std::string helpUriOf(const simulator::CodeInfo& code) {
  for (std::string_view id : code.ruleIds()) {
    const auto row = std::find_if(simulator::rules::table.begin(), simulator::rules::table.end(),
                                  [&](const simulator::rules::Rule& r) { return r.id == id; });
    if (row != simulator::rules::table.end() && !row->source.empty()) return std::string(row->source);
  }
  return std::string(installedDiagnostics);
}

Json ruleJson(const simulator::CodeInfo& code) {
  Json ids = Json::array();
  for (std::string_view id : code.ruleIds())
    ids.push_back(id);
  // The severity the registry gives it unless a finding takes its other one.
  Json rule{{"id", code.code},
            {"shortDescription", {{"text", code.when}}},
            {"defaultConfiguration", {{"level", levelOf(code.severity)}}},
            {"properties", {{"rules", ids}, {"computedOnModel", code.computedOnModel}}}};
  rule["helpUri"] = helpUriOf(code);
  return rule;
}

// What accepted a warning, as a reviewer reads it: the rule or the baseline.
std::string justificationOf(const Diagnostic& d, const simulator::Acceptance& acceptance) {
  for (const simulator::IgnoreRule& rule : acceptance.ignored) {
    if (simulator::matches(rule, d)) return "accepted by --ignore " + rule.text;
  }
  return "accepted by " + acceptance.baselineName;
}

Json resultJson(const Diagnostic& d, const std::map<std::string, std::size_t, std::less<>>& ruleIndex) {
  Json result{{"ruleId", d.code.id()}, {"level", levelOf(d.severity())}, {"message", {{"text", d.message}}}};
  if (const auto it = ruleIndex.find(d.code.id()); it != ruleIndex.end()) result["ruleIndex"] = it->second;
  Json location = Json::object();
  if (d.location) {
    Json physical{{"artifactLocation", {{"uri", uriOf(d.location->file)}}}};
    if (d.location->line > 0)
      physical["region"] = {{"startLine", d.location->line}, {"startColumn", d.location->column}};
    location["physicalLocation"] = physical;
  }
  Json logical = Json::array();
  if (d.path) logical.push_back({{"fullyQualifiedName", *d.path}, {"kind", "member"}});
  if (d.presentation) logical.push_back({{"name", simulator::name(*d.presentation)}, {"kind", "presentation"}});
  if (!logical.empty()) location["logicalLocations"] = logical;
  if (!location.empty()) result["locations"] = Json::array({location});
  Json rules = Json::array();
  for (std::string_view id : simulator::rulesOf(d))
    rules.push_back(id);
  result["properties"] = {{"figures", d.figures}, {"rules", rules}, {"model", simulator::restsOnModel(d)}};
  return result;
}

// A workflow command's value: "%", returns and newlines escaped, and in a
// property also ":" and ",", which would end it.
std::string escapedCommand(const std::string& text, bool property) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (property && c == ':') {
      out += "%3A";
    } else if (property && c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace

Json sarifLog(const std::vector<RunInput>& inputs, const RunJudgement& run) {
  Json rules = Json::array();
  std::map<std::string, std::size_t, std::less<>> ruleIndex;
  for (const simulator::CodeInfo& code : simulator::codeRegistry()) {
    ruleIndex.emplace(std::string(code.code), rules.size());
    rules.push_back(ruleJson(code));
  }
  Json results = Json::array();
  // The views' own findings are the run's, once, and of no file.
  std::vector<simulator::BaselineEntry> acceptedViews;
  for (std::size_t i = 0; i < inputs.size() && i < run.verdicts.size(); ++i) {
    for (const Diagnostic& d : run.verdicts[i].reported) {
      if (!d.viewsOwn) results.push_back(resultJson(d, ruleIndex));
    }
    for (const Diagnostic& d : run.verdicts[i].accepted) {
      Diagnostic shown = d;
      if (d.viewsOwn) {
        shown.location.reset();
        const simulator::BaselineEntry key = simulator::entryOf(shown);
        if (std::find(acceptedViews.begin(), acceptedViews.end(), key) != acceptedViews.end()) continue;
        acceptedViews.push_back(key);
      }
      Json result = resultJson(shown, ruleIndex);
      result["suppressions"] =
          Json::array({{{"kind", "external"}, {"justification", justificationOf(d, run.acceptance)}}});
      results.push_back(std::move(result));
    }
  }
  for (const Diagnostic& d : run.viewsOwn)
    results.push_back(resultJson(d, ruleIndex));
  for (const simulator::BaselineEntry& e : run.stale)
    results.push_back(resultJson(simulator::staleNote(e, run.acceptance), ruleIndex));
  Json driver{{"name", "offer-activity"}, {"version", toolVersion()}, {"rules", rules}};
  return Json{
      {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
      {"version", "2.1.0"},
      {"runs",
       Json::array({{{"tool", {{"driver", driver}}}, {"columnKind", "unicodeCodePoints"}, {"results", results}}})}};
}

void printGithubAnnotations(const simulator::Diagnostics& findings, std::ostream& out) {
  for (const Diagnostic& d : findings) {
    const char* command = d.severity() == Severity::error     ? "error"
                          : d.severity() == Severity::warning ? "warning"
                                                              : "notice";
    std::string properties;
    if (d.location) {
      properties += "file=" + escapedCommand(displayedMessage(d.location->file), true);
      if (d.location->line > 0) {
        properties += ",line=" + std::to_string(d.location->line) + ",col=" + std::to_string(d.location->column);
      }
      properties += ",";
    }
    properties += "title=" + escapedCommand(std::string(d.code.id()), true);
    out << "::" << command << " " << properties
        << "::" << escapedCommand(displayedMessage(d.message) + (simulator::restsOnModel(d) ? " (model)" : ""), false)
        << '\n';
  }
}

void printGithubRun(const simulator::Diagnostics& findings, const std::map<Severity, std::size_t>& belowLeast,
                    std::ostream& out, std::ostream& err) {
  // Shared by several files: the same code, place, subject and words.
  struct Group {
    Diagnostic first;
    std::vector<std::string> files;
  };
  std::vector<Group> groups;
  for (const Diagnostic& d : findings) {
    Diagnostic bare = d;
    bare.location.reset();
    const simulator::BaselineEntry key = simulator::entryOf(bare);
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      Diagnostic other = g.first;
      other.location.reset();
      return simulator::entryOf(other) == key && other.message == d.message;
    });
    if (same == groups.end()) {
      groups.push_back({d, {}});
    } else if (d.location) {
      same->files.push_back(displayedMessage(d.location->file));
    }
  }
  constexpr std::size_t perKind = 10;
  std::map<Severity, std::size_t> annotated, left;
  simulator::Diagnostics unannotated;
  for (Group& g : groups) {
    if (!g.files.empty()) {
      std::string more;
      for (std::size_t i = 0; i < g.files.size() && i < 3; ++i)
        more += (i == 0 ? "" : ", ") + g.files[i];
      if (g.files.size() > 3) more += ", …";
      g.first.message += " (also in " + std::to_string(g.files.size()) +
                         (g.files.size() == 1 ? " other file: " : " other files: ") + more + ")";
    }
    std::size_t& count = annotated[g.first.severity()];
    if (count < perKind) {
      ++count;
      printGithubAnnotations({g.first}, out);
    } else {
      ++left[g.first.severity()];
      unannotated.push_back(g.first);
    }
  }
  printDiagnostics(unannotated, err);
  // "3 warnings and 1 error".
  const auto counted = [](const std::map<Severity, std::size_t>& counts) {
    std::vector<std::string> parts;
    for (const auto& [severity, n] : counts) {
      if (n > 0)
        parts.push_back(std::to_string(n) + " " + std::string(simulator::name(severity)) + (n == 1 ? "" : "s"));
    }
    std::string said;
    for (std::size_t i = 0; i < parts.size(); ++i)
      said += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return said;
  };
  std::string said;
  if (const std::string notShown = counted(left); !notShown.empty()) {
    said = notShown + " not annotated (GitHub shows " + std::to_string(perKind) +
           " of each kind per step): the step's log lists them";
  }
  if (const std::string under = counted(belowLeast); !under.empty()) {
    said += (said.empty() ? "" : "; ") + under + " under --min-severity left out (--min-severity note shows them)";
  }
  if (!said.empty()) out << "::notice title=offer-activity::" << escapedCommand(said, false) << '\n';
}

} // namespace cli
