#include "simulator/findings/diagnostic.hpp"

#include "platform/system/names.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace simulator {

using platform::system::Named;
using Json = nlohmann::ordered_json;

namespace {
constexpr Named<Severity> severityNames[] = {
    {Severity::error, "error"}, {Severity::warning, "warning"}, {Severity::note, "note"}};
} // namespace

std::string_view name(Severity severity) { return nameIn(severityNames, severity); }

std::vector<std::string_view> rulesOf(const Diagnostic& d) {
  const std::span<const std::string_view> own = d.code.info().ruleIds();
  std::vector<std::string_view> out(own.begin(), own.end());
  for (std::string_view id : d.rules) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

bool restsOnModel(const Diagnostic& d) {
  if (d.model) return true;
  if (d.code.info().computedOnModel) return true;
  // Only models, where the tool's own bounds count for nothing either way.
  bool anyModel = false;
  for (std::string_view id : rulesOf(d)) {
    const auto row =
        std::find_if(rules::table.begin(), rules::table.end(), [&](const rules::Rule& r) { return r.id == id; });
    if (row == rules::table.end()) return false;
    if (row->tool) continue;
    if (!row->model()) return false;
    anyModel = true;
  }
  return anyModel;
}

Json toJson(const Diagnostic& d) {
  Json ids = Json::array();
  for (std::string_view id : rulesOf(d))
    ids.push_back(id);
  return Json{{"severity", name(d.severity())},
              {"code", d.code.id()},
              {"path", d.path ? Json(*d.path) : Json(nullptr)},
              {"file", d.location ? Json(d.location->file) : Json(nullptr)},
              {"line", d.location && d.location->line > 0 ? Json(d.location->line) : Json(nullptr)},
              {"column", d.location && d.location->column > 0 ? Json(d.location->column) : Json(nullptr)},
              {"presentation", d.presentation ? Json(name(*d.presentation)) : Json(nullptr)},
              {"message", d.message},
              {"figures", d.figures},
              {"rules", ids},
              {"model", restsOnModel(d)},
              {"origin", d.viewsOwn ? "views" : "input"}};
}

Json toJson(const Diagnostics& diagnostics) {
  Json out = Json::array();
  for (const Diagnostic& d : diagnostics)
    out.push_back(toJson(d));
  return out;
}

bool hasErrors(const Diagnostics& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity() == Severity::error; });
}

bool failsStrict(const Diagnostics& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity() != Severity::note; });
}

void tagViewsOwn(Diagnostics& findings, const Diagnostics& sample) {
  for (Diagnostic& d : findings) {
    const Subject subject = d.code.info().subject;
    if (subject == Subject::input) continue;
    const BaselineEntry key = entryOf(d);
    d.viewsOwn = std::any_of(sample.begin(), sample.end(), [&](const Diagnostic& s) {
      return s.code == d.code && s.severity() == d.severity() && entryOf(s) == key &&
             (subject == Subject::design || s.message == d.message);
    });
  }
}

std::string keyPath(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) {
    out += '/';
    // JSON Pointer's escapes, so a key holding "/" still reads as one step.
    for (char c : key) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
  }
  return out;
}

} // namespace simulator
