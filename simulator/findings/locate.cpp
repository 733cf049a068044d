#include "simulator/findings/locate.hpp"

#include "platform/system/json_positions.hpp"

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace simulator {

namespace {

// The text a finding concerns, where its figures name one: a text it lays
// out, or the text a contrast reading was taken on.
std::optional<std::string> concernedText(const Diagnostic& finding) {
  for (const char* key : {"text", "shown"}) {
    const auto it = finding.figures.find(key);
    if (it != finding.figures.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

} // namespace

void locate(Diagnostics& findings, const std::string& file, std::string_view text) {
  std::optional<platform::system::JsonPositions> positions;
  std::map<std::string, std::optional<std::string>> strings;
  for (Diagnostic& finding : findings) {
    if (finding.location) continue;
    finding.location = SourceLocation{file};
    if (!positions) positions = platform::system::JsonPositions::of(text);
    const platform::system::JsonSpan* span = nullptr;
    if (finding.path) {
      // A missing key is pointed at through the object it is missing from.
      std::string pointer = *finding.path;
      for (;;) {
        span = positions->find(pointer);
        const std::size_t step = pointer.rfind('/');
        if (span || step == std::string::npos) break;
        pointer.erase(step);
      }
    } else if (const auto concerned = concernedText(finding)) {
      // Several findings concern the same text (a contrast in each presentation): it is looked for once.
      auto found = strings.find(*concerned);
      if (found == strings.end()) found = strings.emplace(*concerned, positions->firstString(*concerned)).first;
      if (found->second) span = positions->find(*found->second);
    }
    if (!span) {
      // A text that is not JSON has no keys: its finding says where its reading stopped.
      const auto line = finding.figures.find("line"), column = finding.figures.find("column");
      if (!finding.path && line != finding.figures.end() && column != finding.figures.end() &&
          line->is_number_unsigned() && column->is_number_unsigned()) {
        finding.location->line = line->get<std::size_t>();
        finding.location->column = column->get<std::size_t>();
      }
      continue;
    }
    const auto at = positions->lineColumn(span->key.value_or(span->begin));
    finding.location->line = at.line;
    finding.location->column = at.column;
  }
}

} // namespace simulator
