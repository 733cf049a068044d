#include "simulator/input/unknown_keys.hpp"

#include "simulator/findings/describe.hpp"
#include "simulator/presentation.hpp"

#include <algorithm>
#include <optional>

namespace simulator {

namespace {
// A key much longer than any known one is no misspelling of it, and
// comparing it letter by letter would cost for nothing.
constexpr std::size_t longestSuggested = 64;
} // namespace

Diagnostics unknownKeys(const Json& object, const std::vector<std::string>& known, const std::vector<std::string>& at,
                        const UnknownKeyRule& rule) {
  Diagnostics out;
  if (!object.is_object()) return out;
  std::size_t unknown = 0;
  std::vector<std::string> examples;
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    if (++unknown > unknownKeysReported) {
      if (examples.size() < 3) examples.push_back(quoteText(key, 30));
      continue;
    }
    std::vector<std::string> path = at;
    path.push_back(key);
    std::string message = quoteText(key) + " " + rule.isNot;
    Json figures = {{"key", key}};
    const auto near = key.size() <= longestSuggested ? closest(key, known) : std::nullopt;
    if (near) {
      message += " (did you mean \"" + *near + "\"?)";
      figures["suggestion"] = *near;
    }
    out.push_back(Diagnostic{near ? rule.nearMiss : rule.otherwise, keyPath(path), std::nullopt, message, figures});
  }
  if (unknown > unknownKeysReported) {
    const std::size_t rest = unknown - unknownKeysReported;
    std::string list;
    for (const std::string& e : examples)
      list += (list.empty() ? "" : ", ") + e;
    out.push_back(Diagnostic{rule.otherwise,
                             keyPath(at),
                             std::nullopt,
                             std::to_string(rest) + " more keys are unknown too (" + list +
                                 (rest > examples.size() ? ", …" : "") + "); only the first " +
                                 std::to_string(unknownKeysReported) + " are reported one by one",
                             {{"more", rest}}});
  }
  return out;
}

} // namespace simulator
