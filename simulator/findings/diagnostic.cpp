#include "simulator/findings/diagnostic.hpp"

#include "platform/system/names.hpp"

#include <algorithm>

namespace simulator {

using platform::system::Named;
using Json = nlohmann::ordered_json;

namespace {
constexpr Named<Severity> severityNames[] = {
    {Severity::error, "error"}, {Severity::warning, "warning"}, {Severity::note, "note"}};
} // namespace

std::string_view name(Severity severity) { return nameIn(severityNames, severity); }

Json toJson(const Diagnostic& d) {
  return Json{{"severity", name(d.severity)},
              {"code", d.code},
              {"path", d.path ? Json(*d.path) : Json(nullptr)},
              {"presentation", d.presentation ? Json(name(*d.presentation)) : Json(nullptr)},
              {"message", d.message},
              {"figures", d.figures}};
}

Json toJson(const Diagnostics& diagnostics) {
  Json out = Json::array();
  for (const Diagnostic& d : diagnostics) out.push_back(toJson(d));
  return out;
}

bool hasErrors(const Diagnostics& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& d) { return d.severity == Severity::error; });
}

bool failsStrict(const Diagnostics& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& d) { return d.severity != Severity::note; });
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
