#pragma once

#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Findings a team has looked at and accepts, so that a gate can fail on new
// ones only, as a linter's ignore list and baseline do. Only warnings can be
// accepted: an error is content the device cannot show, and a note never
// fails anything.
namespace simulator {

using Json = nlohmann::ordered_json;

// `--ignore CODE[@WHERE]`: every finding with the code, anywhere, in the
// presentations WHERE names, or at the key path it names.
struct IgnoreRule {
  std::string code;
  // By the table's key ("lockScreen") or a picture's slug ("lock-screen";
  // "compact" is both compact presentations); none: any.
  std::vector<Presentation> presentations = {};
  // A key path as findings and baselines give it ("/aps/staleDate").
  std::optional<std::string> path = {};
  std::string text = {}; // as written
};
bool matches(const IgnoreRule& rule, const Diagnostic& finding);
// "text.truncated@expanded", "text.truncated@lock-screen",
// "payload.unknownKey@/aps/staleDate"; none, with the error naming the
// nearest code or place, for a code the registry does not hold or a place
// that is neither.
std::optional<IgnoreRule> parseIgnoreRule(std::string_view text, std::string& error);

// One accepted finding, as a baseline file keeps it: its code, where it is,
// and what it is about (the text or key it names), so the same finding
// elsewhere is still new.
// An entry that names its file accepts the finding there only; one without
// (written before entries named theirs) accepts it in any file.
// The file is written relative to the baseline's own folder, so the same
// baseline works from any folder; `paths` are where it may lie, made by the
// tool that reads the baseline (from its folder, and from the repository's
// root), matched against each finding's path.
struct BaselineEntry {
  std::string code;
  std::optional<Presentation> presentation;
  std::string subject;
  std::string file = {};
  std::vector<std::string> paths = {};
  // The same entry: what it accepts, not where it was read.
  friend bool operator==(const BaselineEntry& a, const BaselineEntry& b) {
    return a.code == b.code && a.presentation == b.presentation && a.subject == b.subject && a.file == b.file;
  }
};
bool accepts(const BaselineEntry& entry, const Diagnostic& finding);

// What a finding is about, for matching it with a baseline: the text, key,
// path or name its figures give, else its key path.
std::string subjectOf(const Diagnostic& finding);
BaselineEntry entryOf(const Diagnostic& finding);

// {"version": 1, "accepted": [{"code", "presentation", "subject", "file"}, ...]}, "file" where known.
Json baselineJson(const std::vector<BaselineEntry>& entries);
// The entries of a baseline file's JSON, or an error naming what is wrong.
std::optional<std::vector<BaselineEntry>> readBaseline(const Json& document, std::string& error);
// The warnings of `findings`, each once, as a baseline keeps them; the
// views' own without a file (they are the run's, whatever file gives them).
std::vector<BaselineEntry> baselineOf(const Diagnostics& findings);
// Whether any entry that names a file names one of `files` (the run's, as
// findings' paths give them); true when no entry names a file.
bool namesAnyFileOf(const std::vector<BaselineEntry>& entries, const std::vector<std::string>& files);

struct Acceptance {
  std::vector<IgnoreRule> ignored;
  std::optional<std::vector<BaselineEntry>> baseline;
  std::string baselineName; // how messages name the baseline file
};

struct Verdict {
  // What is reported as found: every error and note, and the warnings not accepted.
  Diagnostics reported;
  // The warnings accepted, by an ignore rule or the baseline.
  Diagnostics accepted;
};

// Sorts the findings, and adds a note for each baseline entry that no longer
// occurs, so stale entries get cleaned up: a verdict on one input alone.
Verdict judge(const Diagnostics& findings, const Acceptance& acceptance);
// The same without those notes: one input of a run, whose baseline entries
// are judged over the whole run (staleEntries).
Verdict judgeAlone(const Diagnostics& findings, const Acceptance& acceptance);

// The baseline's entries that no finding of a run gives, among those the run
// could give: an entry naming a file the run did not read is not judged.
// `findings` are every input's, accepted or not; `files` the inputs read.
std::vector<BaselineEntry> staleEntries(const std::vector<const Diagnostics*>& findings,
                                        const std::vector<std::string>& files, const Acceptance& acceptance);
// "the baseline b.json accepts text.truncated in the expanded presentation for
// "LIMITED TIME", which no longer occurs: remove it from the baseline".
Diagnostic staleNote(const BaselineEntry& entry, const Acceptance& acceptance);

} // namespace simulator
