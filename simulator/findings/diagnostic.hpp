#pragma once

#include "simulator/findings/codes.hpp"
#include "simulator/presentation.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Findings are values: whatever the simulator notices about a payload, a
// layout or an activity's life comes back as one of these, and only the tool
// on top decides how to print them and what status they mean.
namespace simulator {

// Where a finding lies in the file it was read from, as editors and CI
// read it: the file as named on the command line, and the 1-based line and
// column of the key it concerns (0: the file as a whole).
struct SourceLocation {
  std::string file;
  std::size_t line = 0;
  std::size_t column = 0;
  // The file as the tool found it (absolute, normalised), which a
  // baseline's entries are matched against wherever the run started; empty
  // when not known.
  std::string path = {};
};

struct Diagnostic {
  // Stable, dotted: code("payload.epoch"), code("layout.overflowWidth"), …,
  // and with it the severity the registry gives.
  Code code;
  // A JSON-pointer-like key path ("/aps/stale-date") when a key is at fault.
  std::optional<std::string> path;
  std::optional<Presentation> presentation;
  // One line for a person, naming the place it is about.
  std::string message;
  // The numbers behind the message, for machines: {"width": 65.61, …}.
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  // Rulebook rows it rests on beyond its code's own (simulator/findings/codes.hpp).
  std::vector<std::string_view> rules = {};
  // Computed on modelled pixels or timings (a surface the platform does not
  // describe in figures): marked as the model's wherever it shows.
  bool model = false;
  // Set once the file it came from is known (locate).
  std::optional<SourceLocation> location = {};
  // Given by the views themselves, whatever the input holds (tagViewsOwn):
  // said once per run, after and apart from the input's own.
  bool viewsOwn = false;

  Severity severity() const { return code.severity(); }
};

using Diagnostics = std::vector<Diagnostic>;

// The rulebook rows a finding rests on: its code's, then its own.
std::vector<std::string_view> rulesOf(const Diagnostic& diagnostic);
// Whether it rests only on models, or was computed on one: "(model)" after
// it in text, "model": true in JSON.
bool restsOnModel(const Diagnostic& diagnostic);

// {"severity", "code", "path", "file", "line", "column", "presentation", "message", "figures", "rules",
// "model", "origin"}; where it is not known, null. "origin" is "views" for
// the views' own findings, "input" for the rest.
nlohmann::ordered_json toJson(const Diagnostic& diagnostic);
nlohmann::ordered_json toJson(const Diagnostics& diagnostics);

bool hasErrors(const Diagnostics& diagnostics);
// What --strict fails on: any error or warning, never a note.
bool failsStrict(const Diagnostics& diagnostics);

// Marks the findings the views give whatever the input holds (viewsOwn):
// those `sample`, the findings of the widget's own sample content shown in
// the same form and place, also gives: about the same thing for a code of
// the views' design (a pair of colours), the very same for one of layout (a
// label cut as much). A finding a long text of the input causes, even on a
// fixed label, is then the input's.
void tagViewsOwn(Diagnostics& findings, const Diagnostics& sample);

// "/aps/content-state" or "/pushes/1/payload/aps/stale-date" from its keys.
std::string keyPath(const std::vector<std::string>& keys);

} // namespace simulator
