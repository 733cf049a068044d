#include "cli/comparison.hpp"
#include "cli/terminal.hpp"

#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/output_files.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/presentation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace cli {

namespace fs = std::filesystem;
using simulator::Json;

namespace {

// A comparison's failure as the findings every command prints.
std::optional<simulator::Diagnostic> findingOf(std::optional<comparison::Failure> failure) {
  if (!failure) return std::nullopt;
  // The comparison names its codes as text (it knows only pictures); each is
  // one of the registry's, which a test holds.
  const simulator::CodeInfo* info = simulator::findCode(failure->code);
  return simulator::Diagnostic{info ? simulator::runtimeCode(*info, simulator::Severity::error)
                                    : simulator::code("compare.unreadable"),
                               std::nullopt, std::nullopt, std::move(failure->message), std::move(failure->figures)};
}

// Far above any picture the tool draws; a bigger file is not one of ours.
constexpr std::size_t maxPictureBytes = std::size_t{256} << 20;

// A picture's bytes, or why they cannot be had: a file that cannot be read
// is one pair that fails, not the end of the whole comparison.
struct Picture {
  std::string bytes;
  std::string problem;
};

Picture readPicture(const fs::path& path) {
  std::istringstream unused;
  std::string source;
  try {
    std::string bytes = readLimited(path.string(), unused, maxPictureBytes, source);
    if (bytes.size() > maxPictureBytes) return {{}, "it is too large for a picture"};
    return {std::move(bytes), {}};
  } catch (const Failure& failure) {
    std::string why = failure.what();
    const std::string prefix = "cannot read " + shownName(path.string()) + ": ";
    if (why.rfind(prefix, 0) == 0) why = why.substr(prefix.size());
    return {{}, "it cannot be read (" + why + ")"};
  }
}

bool isPng(const fs::path& path) { return path.extension() == ".png"; }

// What is at `path`, following links; a link that loops or dangles is
// reported as what it is instead of thrown.
fs::file_status statusOf(const fs::path& path, std::error_code& ec) { return fs::status(path, ec); }

std::vector<std::string> pngNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isPng(it->path())) continue;
    std::error_code entry;
    // A picture that cannot be told to be a file (a looping link) is still
    // one of the folder's pictures: comparing it reports why it cannot be read.
    const fs::file_status status = statusOf(it->path(), entry);
    if (entry || fs::is_regular_file(status)) names.push_back(it->path().filename().string());
  }
  if (ec) throw Failure(exitNoInput, "cannot read " + shownName(dir.string()) + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

std::string diffName(const std::string& name) { return fs::path(name).stem().string() + ".diff.png"; }

ComparedPair comparePair(const std::string& name, const Picture& expected, const Picture& actual,
                         const ComparisonOptions& options) {
  if (!expected.problem.empty() || !actual.problem.empty()) {
    comparison::ImageComparison unread;
    unread.outcome = expected.problem.empty() ? comparison::ImageComparison::Outcome::actualUnreadable
                                              : comparison::ImageComparison::Outcome::expectedUnreadable;
    unread.problem = expected.problem.empty() ? actual.problem : expected.problem;
    return {name, unread, findingOf(comparison::failureOf(name, unread, options.tolerance)), {}};
  }
  ComparedPair pair{
      name,
      comparison::compareImages(expected.bytes, actual.bytes, options.tolerance, options.diffDir.has_value()),
      {},
      {}};
  pair.failure = findingOf(comparison::failureOf(name, *pair.comparison, options.tolerance));
  if (options.diffDir && !pair.comparison->diffPng.empty()) {
    pair.diff = writeArtifacts(*options.diffDir, {{diffName(name), pair.comparison->diffPng}}).front();
    pair.comparison->diffPng.clear();
  }
  return pair;
}

// Whether `path` is a folder; a failure naming why when there is nothing
// there that can be read at all.
bool requireFolderOrFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = statusOf(path, ec);
  if (ec || !fs::exists(status)) {
    throw Failure(exitNoInput,
                  "cannot read " + shownName(path.string()) + ": " + (ec ? ec.message() : "no such file or folder"));
  }
  return fs::is_directory(status);
}

} // namespace

void addToleranceOptions(CommandDescription& command, comparison::ImageTolerance& tolerance) {
  command.option("--tolerance", tolerance.channel, "no channel of any pixel may be more than CHANNEL levels off")
      .valueShownAs("CHANNEL")
      .between(0, 255)
      .showDefault();
  command
      .option("--max-differing", tolerance.maxDifferingPercent,
              "at most PERCENT of the pixels may be more than " + std::to_string(tolerance.noise) + " levels off")
      .valueShownAs("PERCENT")
      .between(0.0, 100.0)
      .showDefault();
}

FolderComparison::FolderComparison(fs::path expectedDir, ComparisonOptions options)
    : expectedDir_(std::move(expectedDir)), options_(std::move(options)) {
  if (!requireFolderOrFile(expectedDir_))
    throw Failure(exitUsage, "--compare: " + expectedDir_.string() + " is not a folder");
}

void FolderComparison::add(const simulator::Artifact& artifact) {
  if (!isPng(artifact.name)) return;
  seen_.push_back(artifact.name);
  const fs::path expected = expectedDir_ / artifact.name;
  std::error_code ec;
  if (!fs::exists(expected, ec) && !ec) {
    pairs_.push_back(
        {artifact.name, std::nullopt, findingOf(comparison::missingExpected(artifact.name)), std::nullopt});
    return;
  }
  pairs_.push_back(comparePair(artifact.name, readPicture(expected), Picture{artifact.bytes, {}}, options_));
}

std::vector<ComparedPair> FolderComparison::finish(bool wholeFolder) {
  if (wholeFolder) {
    std::sort(seen_.begin(), seen_.end());
    for (const std::string& name : pngNames(expectedDir_)) {
      if (!std::binary_search(seen_.begin(), seen_.end(), name)) {
        pairs_.push_back({name, std::nullopt, findingOf(comparison::missingActual(name)), std::nullopt});
      }
    }
  }
  return std::move(pairs_);
}

std::vector<ComparedPair> compareWithFolder(const std::vector<simulator::Artifact>& actual, const fs::path& expectedDir,
                                            bool wholeFolder, const ComparisonOptions& options) {
  FolderComparison comparison(expectedDir, options);
  for (const simulator::Artifact& artifact : actual)
    comparison.add(artifact);
  return comparison.finish(wholeFolder);
}

std::vector<ComparedPair> comparePaths(const fs::path& expected, const fs::path& actual,
                                       const ComparisonOptions& options) {
  const bool expectedIsDir = requireFolderOrFile(expected), actualIsDir = requireFolderOrFile(actual);
  if (!expectedIsDir && !actualIsDir) {
    return {comparePair(expected.filename().string(), readPicture(expected), readPicture(actual), options)};
  }
  // A file against a folder means the folder's file of the same name.
  if (!expectedIsDir || !actualIsDir) {
    const fs::path& file = expectedIsDir ? actual : expected;
    const fs::path& dir = expectedIsDir ? expected : actual;
    const std::string name = file.filename().string();
    std::error_code ec;
    if (!fs::exists(dir / name, ec) && !ec) {
      return {
          {name, std::nullopt,
           expectedIsDir ? findingOf(comparison::missingExpected(name)) : findingOf(comparison::missingActual(name)),
           std::nullopt}};
    }
    return {comparePair(name, readPicture(expectedIsDir ? dir / name : file),
                        readPicture(expectedIsDir ? file : dir / name), options)};
  }
  const std::vector<std::string> wanted = pngNames(expected), found = pngNames(actual);
  std::vector<std::string> names;
  std::set_union(wanted.begin(), wanted.end(), found.begin(), found.end(), std::back_inserter(names));
  // Nothing to compare is not a comparison that holds: a wrong folder named,
  // or pictures that were never written, would otherwise pass.
  if (names.empty()) {
    throw Failure(exitNoInput, "no PNG picture in " + quotedName(expected.string()) + " or " +
                                   quotedName(actual.string()) + ": nothing to compare");
  }
  std::vector<ComparedPair> pairs;
  for (const std::string& name : names) {
    const bool inExpected = std::binary_search(wanted.begin(), wanted.end(), name);
    const bool inActual = std::binary_search(found.begin(), found.end(), name);
    if (!inActual) {
      pairs.push_back({name, std::nullopt, findingOf(comparison::missingActual(name)), std::nullopt});
    } else if (!inExpected) {
      pairs.push_back({name, std::nullopt, findingOf(comparison::missingExpected(name)), std::nullopt});
    } else {
      pairs.push_back(comparePair(name, readPicture(expected / name), readPicture(actual / name), options));
    }
  }
  return pairs;
}

bool allHold(const std::vector<ComparedPair>& pairs) {
  return std::none_of(pairs.begin(), pairs.end(), [](const ComparedPair& p) { return p.failure.has_value(); });
}

void printComparisons(const std::vector<ComparedPair>& pairs, std::ostream& out, std::ostream& err) {
  std::size_t holding = 0;
  for (const ComparedPair& p : pairs) {
    std::string line = (p.failure ? "fails  " : "holds  ") + p.name;
    if (p.comparison && p.comparison->outcome != comparison::ImageComparison::Outcome::sizeMismatch &&
        p.comparison->outcome != comparison::ImageComparison::Outcome::expectedUnreadable &&
        p.comparison->outcome != comparison::ImageComparison::Outcome::actualUnreadable) {
      char figures[96];
      std::snprintf(figures, sizeof figures, "  %.2f %% of pixels differ, worst channel %d",
                    p.comparison->differingPercent, p.comparison->worstChannel);
      line += figures;
    } else if (p.failure) {
      const std::string_view id = p.failure->code.id();
      line += "  (" + std::string(id.substr(id.find('.') + 1)) + ")";
    }
    if (p.diff) line += "  diff: " + p.diff->string();
    out << line << '\n';
    holding += p.failure ? 0 : 1;
  }
  out << holding << " of " << pairs.size() << (pairs.size() == 1 ? " picture holds" : " pictures hold") << '\n';
  printFailures(pairs, err);
}

void printFailures(const std::vector<ComparedPair>& pairs, std::ostream& err) {
  for (const ComparedPair& p : pairs) {
    if (p.failure) printDiagnostics({*p.failure}, err);
  }
}

Json toJson(const std::vector<ComparedPair>& pairs) {
  Json list = Json::array();
  for (const ComparedPair& p : pairs) {
    list.push_back(Json{{"name", p.name},
                        {"holds", !p.failure},
                        {"comparison", p.comparison ? comparison::toJson(*p.comparison) : Json(nullptr)},
                        {"failure", p.failure ? simulator::toJson(*p.failure) : Json(nullptr)},
                        {"diff", p.diff ? Json(p.diff->string()) : Json(nullptr)}});
  }
  return list;
}

} // namespace cli
