#pragma once

#include "cli/common.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// A run's findings in the forms code hosts and CI read besides the tool's
// own lines: a SARIF 2.1.0 log, and GitHub Actions' workflow commands.
namespace cli {

// One run: the tool, with one rule per code the registry holds (what it
// finds, its severity, and the page its rulebook rows rest on as helpUri);
// a result per finding reported, with where it lies in its file (physical
// location) and the key path and presentation it concerns (logical ones);
// the warnings accepted as suppressed results saying what accepted them;
// and the baseline's stale entries as notes.
simulator::Json sarifLog(const std::vector<RunInput>& inputs, const RunJudgement& run);

// "::warning file=F,line=L,col=C,title=CODE::message" for each finding
// reported ("::error", "::notice" for notes), as GitHub Actions reads
// workflow commands from standard output and shows them on the lines.
void printGithubAnnotations(const simulator::Diagnostics& findings, std::ostream& out);
// A run's annotations within what GitHub shows (its toolkit's documentation:
// 10 of each kind per step, 50 per job): a finding several files share is
// one annotation naming how many; past 10 of a kind, the rest are lines on
// standard error, where the step's log shows them, and one last notice says
// what was left out of the annotations and why, `belowLeast` (findings under
// --min-severity, by severity) among it. No warning goes unseen.
void printGithubRun(const simulator::Diagnostics& findings,
                    const std::map<simulator::Severity, std::size_t>& belowLeast, std::ostream& out, std::ostream& err);

} // namespace cli
