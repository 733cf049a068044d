#pragma once

#include "cli/command.hpp"
#include "cli/options.hpp"
#include "comparison/image_compare.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/stage/render.hpp"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Comparing pictures with the ones kept as expected: the `compare` command's
// work, which `render --compare` and `timeline --compare` do after drawing.
namespace cli {

struct ComparisonOptions {
  comparison::ImageTolerance tolerance;
  // Where a diff picture of each failing pair goes; none: nowhere.
  std::optional<std::filesystem::path> diffDir;
};

// --tolerance and --max-differing, checked as they are parsed.
void addToleranceOptions(CommandDescription& command, comparison::ImageTolerance& tolerance);

struct ComparedPair {
  std::string name;
  std::optional<comparison::ImageComparison> comparison; // none when one side is missing
  std::optional<simulator::Diagnostic> failure;
  std::optional<std::filesystem::path> diff;
};

// Each picture against the file of its name in `expectedDir`. Pictures that
// are not PNG files are left out. `wholeFolder`: a PNG in the folder that no
// picture matches fails too, as one that went missing.
std::vector<ComparedPair> compareWithFolder(const std::vector<simulator::Artifact>& actual,
                                            const std::filesystem::path& expectedDir, bool wholeFolder,
                                            const ComparisonOptions& options);

// The same one picture at a time, as pictures are drawn: none is kept.
class FolderComparison {
public:
  FolderComparison(std::filesystem::path expectedDir, ComparisonOptions options);
  void add(const simulator::Artifact& actual);
  std::vector<ComparedPair> finish(bool wholeFolder);

private:
  std::filesystem::path expectedDir_;
  ComparisonOptions options_;
  std::vector<std::string> seen_;
  std::vector<ComparedPair> pairs_;
};

// EXPECTED and ACTUAL, each a PNG file or a folder of them matched by name.
std::vector<ComparedPair> comparePaths(const std::filesystem::path& expected, const std::filesystem::path& actual,
                                       const ComparisonOptions& options);

bool allHold(const std::vector<ComparedPair>& pairs);

// One line per pair on `out` and each failure on `err`.
void printComparisons(const std::vector<ComparedPair>& pairs, std::ostream& out, std::ostream& err);
// Only the failures, on `err`: beside JSON on standard output.
void printFailures(const std::vector<ComparedPair>& pairs, std::ostream& err);
simulator::Json toJson(const std::vector<ComparedPair>& pairs);

} // namespace cli
