#include "cli/comparison.hpp"

#include "cli/common.hpp"
#include "cli/output_files.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>

namespace cli {

namespace fs = std::filesystem;
using simulator::Json;

namespace {

// Far above any picture the tool draws; a bigger file is not one of ours.
constexpr std::size_t maxPictureBytes = std::size_t{256} << 20;

std::string readPicture(const fs::path& path) {
  std::istringstream unused;
  std::string source;
  std::string bytes = readLimited(path.string(), unused, maxPictureBytes, source);
  if (bytes.size() > maxPictureBytes) throw Failure(exitNoInput, "cannot read " + path.string() + ": it is too large for a picture");
  return bytes;
}

bool isPng(const fs::path& path) { return path.extension() == ".png"; }

std::vector<std::string> pngNames(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (isPng(it->path()) && it->is_regular_file()) names.push_back(it->path().filename().string());
  }
  if (ec) throw Failure(exitNoInput, "cannot read " + dir.string() + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

std::string diffName(const std::string& name) { return fs::path(name).stem().string() + ".diff.png"; }

ComparedPair comparePair(const std::string& name, const std::string& expected, const std::string& actual,
                         const ComparisonOptions& options) {
  ComparedPair pair{name, simulator::compareImages(expected, actual, options.tolerance, options.diffDir.has_value()), {}, {}};
  pair.failure = simulator::comparisonFinding(name, *pair.comparison, options.tolerance);
  if (options.diffDir && !pair.comparison->diffPng.empty()) {
    pair.diff = writeArtifacts(*options.diffDir, {{diffName(name), pair.comparison->diffPng}}).front();
    pair.comparison->diffPng.clear();
  }
  return pair;
}

void requireExists(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Failure(exitNoInput, "cannot read " + path.string() + ": no such file or folder");
}

} // namespace

void addToleranceOptions(CommandDescription& command, simulator::ImageTolerance& tolerance) {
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

std::vector<ComparedPair> compareWithFolder(const std::vector<simulator::Artifact>& actual, const fs::path& expectedDir,
                                            bool wholeFolder, const ComparisonOptions& options) {
  requireExists(expectedDir);
  if (!fs::is_directory(expectedDir)) throw Failure(exitUsage, "--compare: " + expectedDir.string() + " is not a folder");
  std::vector<ComparedPair> pairs;
  std::vector<std::string> seen;
  for (const simulator::Artifact& artifact : actual) {
    if (!isPng(artifact.name)) continue;
    seen.push_back(artifact.name);
    const fs::path expected = expectedDir / artifact.name;
    std::error_code ec;
    if (!fs::exists(expected, ec)) {
      pairs.push_back({artifact.name, std::nullopt, simulator::missingExpected(artifact.name), std::nullopt});
      continue;
    }
    pairs.push_back(comparePair(artifact.name, readPicture(expected), artifact.bytes, options));
  }
  if (wholeFolder) {
    for (const std::string& name : pngNames(expectedDir)) {
      if (std::find(seen.begin(), seen.end(), name) == seen.end()) {
        pairs.push_back({name, std::nullopt, simulator::missingActual(name), std::nullopt});
      }
    }
  }
  return pairs;
}

std::vector<ComparedPair> comparePaths(const fs::path& expected, const fs::path& actual, const ComparisonOptions& options) {
  requireExists(expected);
  requireExists(actual);
  const bool expectedIsDir = fs::is_directory(expected), actualIsDir = fs::is_directory(actual);
  if (!expectedIsDir && !actualIsDir) {
    return {comparePair(expected.filename().string(), readPicture(expected), readPicture(actual), options)};
  }
  // A file against a folder means the folder's file of the same name.
  if (!expectedIsDir || !actualIsDir) {
    const fs::path& file = expectedIsDir ? actual : expected;
    const fs::path& dir = expectedIsDir ? expected : actual;
    const std::string name = file.filename().string();
    std::error_code ec;
    if (!fs::exists(dir / name, ec)) {
      return {{name, std::nullopt, expectedIsDir ? simulator::missingExpected(name) : simulator::missingActual(name), std::nullopt}};
    }
    return {comparePair(name, readPicture(expectedIsDir ? dir / name : file), readPicture(expectedIsDir ? file : dir / name), options)};
  }
  const std::vector<std::string> wanted = pngNames(expected), found = pngNames(actual);
  std::vector<std::string> names;
  std::set_union(wanted.begin(), wanted.end(), found.begin(), found.end(), std::back_inserter(names));
  std::vector<ComparedPair> pairs;
  for (const std::string& name : names) {
    const bool inExpected = std::binary_search(wanted.begin(), wanted.end(), name);
    const bool inActual = std::binary_search(found.begin(), found.end(), name);
    if (!inActual) {
      pairs.push_back({name, std::nullopt, simulator::missingActual(name), std::nullopt});
    } else if (!inExpected) {
      pairs.push_back({name, std::nullopt, simulator::missingExpected(name), std::nullopt});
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
    if (p.comparison && p.comparison->outcome != simulator::ImageComparison::Outcome::sizeMismatch &&
        p.comparison->outcome != simulator::ImageComparison::Outcome::expectedUnreadable &&
        p.comparison->outcome != simulator::ImageComparison::Outcome::actualUnreadable) {
      char figures[96];
      std::snprintf(figures, sizeof figures, "  %.2f %% of pixels differ, worst channel %d", p.comparison->differingPercent,
                    p.comparison->worstChannel);
      line += figures;
    } else if (p.failure) {
      line += "  (" + p.failure->code.substr(p.failure->code.find('.') + 1) + ")";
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
                        {"comparison", p.comparison ? simulator::toJson(*p.comparison) : Json(nullptr)},
                        {"failure", p.failure ? simulator::toJson(*p.failure) : Json(nullptr)},
                        {"diff", p.diff ? Json(p.diff->string()) : Json(nullptr)}});
  }
  return list;
}

} // namespace cli
