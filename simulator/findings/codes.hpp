#pragma once

#include <string_view>
#include <vector>

// Every diagnostic code, once: when it is given and at what severity, and the
// rulebook rows it rests on. docs/diagnostics.md lists this table, and every
// writer of findings (text, JSON) reads a code's rules here.
namespace simulator {

struct CodeInfo {
  std::string_view code;
  // As a reader meets it: "error", "warning", or "warning; note when …".
  std::string_view severity;
  std::string_view when;
  // Ids of rulebook rows (simulator/rules.hpp) or of the device table's rows.
  std::vector<std::string_view> rules;
  // Computed on modelled pixels or timings: every finding of the code is
  // marked as a model's, and is never more than a note.
  bool computedOnModel = false;
};

const std::vector<CodeInfo>& codeRegistry();
// None for a code the registry does not hold.
const CodeInfo* findCode(std::string_view code);

} // namespace simulator
