#include "cli/common.hpp"
#include "cli/terminal.hpp"

#include "cli/options.hpp"
#include "cli/output_files.hpp"
#include "cli/report_formats.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/layout.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/locate.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace cli {

namespace sys = platform::system;
using simulator::Diagnostic;
using simulator::Diagnostics;
using simulator::Severity;

void addInputOptions(CommandDescription& command, InputOptions& options) {
  command.positional("STATE", options.statePaths,
                     "content state or push payload (JSON file; - for standard input; none for the bundled example)");
  command
      .option("--now", options.now,
              "the current instant: ISO 8601 with a zone, or seconds since 2001-01-01 (default: the real clock)")
      .valueShownAs("T");
  command.flag("--stale", options.stale, "the host marks the content out of date");
  addSystemVersionOption(command, options.settings);
  command.option("--device", options.settings.device, "the device it is shown on: " + simulator::deviceProfileNames())
      .valueShownAs("NAME")
      .showDefault(simulator::defaultDeviceProfile().name)
      .offers(simulator::deviceProfileSlugs());
  addSurfaceOptions(command, options.settings.surfaces);
  addFontDirOption(command, options.settings.fontDirs);
  command
      .option("--sent-as", options.settings.sentAs,
              "how your server sends a file: written, its bytes as they are (the default: what most encoders and a "
              "file sent as it is give), or compact, re-encoded without spacing; the push service counts those bytes "
              "(default: sentAs in offer-activity.json beside the baseline)")
      .oneOf(simulator::choiceValues(simulator::settingRow("sentAs")));
  addVerdictOptions(command, options.verdict);
}

void addFontDirOption(CommandDescription& command, std::vector<std::string>& dirs) {
  command
      .option("--font-dir", dirs,
              "a folder of your own fonts, put before the stand-in Inter (repeatable; default: "
              "OFFER_ACTIVITY_FONT_DIRS, folders separated by colons); the system font found in one measures the "
              "texts, with its tracking")
      .valueShownAs("DIR");
}

void addSystemVersionOption(CommandDescription& command, SettingOptions& options) {
  command
      .option("--system-version", options.systemVersion,
              "the system version (default " + sys::SystemVersion::defaultVersion.string() + "; below " +
                  simulator::rules::liveActivitiesSince.string() + " on a phone and " +
                  simulator::rules::liveActivitiesOnIPadSince.string() + " on an iPad nothing is shown, below " +
                  simulator::rules::staleMarkSince.string() + " contexts have no stale mark)")
      .valueShownAs("V");
}

void addSurfaceOptions(CommandDescription& command, SurfaceOptions& options) {
  std::vector<std::string> slugs{"all"};
  for (const simulator::PictureInfo* p : simulator::surfacePictures())
    slugs.emplace_back(p->slug);
  std::string list;
  for (std::size_t i = 1; i < slugs.size(); ++i)
    list += (i > 1 ? ", " : "") + slugs[i];
  command
      .option("--surfaces", options.surfaces,
              "also show these places the system shows the activity: all, or a list of " + list)
      .valueShownAs("LIST")
      .offers(slugs);
  command
      .option("--appearance", options.appearance, "the phone's appearance: the keyline and the default card follow it")
      .oneOf(simulator::choiceValues(simulator::settingRow("appearance")))
      .showDefault();
  command
      .option("--watch", options.watch,
              "the watch whose Smart Stack is drawn, by case size: " + simulator::watchProfileNames() + " (default " +
                  simulator::defaultWatchProfile().name + ")")
      .valueShownAs("MM");
  std::vector<std::string> backdrops;
  for (simulator::Backdrop b : simulator::allBackdrops())
    backdrops.emplace_back(simulator::name(b));
  command
      .option("--backdrop", options.backdrop,
              "what the screen shows behind the activity, drawn by the tool: plain (a flat grey), light-wallpaper, "
              "dark-wallpaper, home-screen (app-icon shapes over the dark wallpaper) or light-app")
      .oneOf(backdrops)
      .showDefault();
  command
      .option("--languages", options.languages,
              "the phone's preferred languages, the interface's first (\"en,th\"): from 17.0 one written in a "
              "script with taller glyphs (Thai, Arabic, Devanagari, …) makes every line taller (default English)")
      .valueShownAs("LIST");
  command
      .option("--app-name", options.appName,
              "the app's name, which the watch's Smart Stack shows above the activity (default \"" +
                  std::string(simulator::defaultAppName) + "\")")
      .valueShownAs("NAME");
}

std::vector<std::string> listed(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else if (list[i] != ' ') {
      item += list[i];
    }
  }
  return items;
}

simulator::Settings settingsOf(const SettingOptions& options) {
  // Each option is read by the reader every way in shares; a mistake is
  // a usage failure that names the option as this command line spells it.
  const auto read = [](const char* option, auto reading) {
    try {
      return reading();
    } catch (const simulator::SettingError& e) {
      throw Failure(exitUsage, std::string(option) + ": " + e.message);
    }
  };
  simulator::Settings settings;
  if (!options.device.empty())
    settings.device = read("--device", [&] { return simulator::readDevice(options.device); });
  if (!options.systemVersion.empty()) {
    settings.systemVersion =
        read("--system-version", [&] { return simulator::readSystemVersion(options.systemVersion); });
  }
  if (!options.layoutDirection.empty()) {
    settings.layoutDirection =
        read("--layout-direction", [&] { return simulator::readLayoutDirection(options.layoutDirection); });
  }
  settings.appearance = read("--appearance", [&] { return simulator::readAppearance(options.surfaces.appearance); });
  settings.surfaces = read("--surfaces", [&] { return simulator::readSurfaces(listed(options.surfaces.surfaces)); });
  if (!options.surfaces.watch.empty())
    settings.watch = read("--watch", [&] { return simulator::readWatch(options.surfaces.watch); });
  if (!options.surfaces.appName.empty())
    settings.appName = read("--app-name", [&] { return simulator::readAppName(options.surfaces.appName); });
  settings.backdrop = read("--backdrop", [&] { return simulator::readBackdrop(options.surfaces.backdrop); });
  if (!options.surfaces.languages.empty())
    settings.languages = read("--languages", [&] { return simulator::readLanguages(options.surfaces.languages); });
  if (!options.sentAs.empty())
    settings.sentAs = read("--sent-as", [&] { return simulator::readSentAs(options.sentAs); });
  if (options.presentation != "all") {
    settings.named = read("--presentation", [&] { return simulator::readPicture(options.presentation); });
    settings.onlyNamed = true;
  }
  return settings;
}

void addVerdictOptions(CommandDescription& command, VerdictOptions& options) {
  command.flag("--strict", options.strict, "exit 1 when there is any warning not accepted (notes never count), for CI");
  command
      .option(
          "--ignore", options.ignore,
          "accept every finding with this code, or with it in one presentation or picture (text.truncated@expanded, "
          "a11y.contrast@lock-screen) or at one key path (payload.unknownKey@/aps/staleDate); repeatable")
      .valueShownAs("CODE[@WHERE]");
  command
      .option("--baseline", options.baselines,
              "accept the findings listed in this file (made by --write-baseline; its files are named relative to "
              "its folder or to the repository's root); repeatable, the files' entries together")
      .valueShownAs("FILE");
  command
      .option("--write-baseline", options.writeBaseline, "write the warnings found, those not ignored, into this file")
      .valueShownAs("FILE");
  command.flag("--verbose", options.verbose,
               "list the views' own findings and each baseline entry that no longer occurs, not only their number");
  command.option("--sarif", options.sarif, "also write the findings as a SARIF 2.1.0 log into this file")
      .valueShownAs("FILE");
  command
      .option("--min-severity", options.minSeverity,
              "print only findings of this severity or worse (text, annotations, SARIF; what fails is unchanged); "
              "default: note, and warning for --output-format github, whose annotations GitHub caps")
      .oneOf({"note", "warning", "error"});
}

simulator::Acceptance acceptanceOf(const Environment& environment, const VerdictOptions& options) {
  simulator::Acceptance acceptance;
  for (const std::string& text : options.ignore) {
    // Read as the preview reads its "ignore" key.
    try {
      acceptance.ignored.push_back(simulator::readIgnore(text));
    } catch (const simulator::SettingError& e) {
      throw Failure(exitUsage, "--ignore: " + e.message);
    }
  }
  for (const std::string& file : options.baselines) {
    std::string source;
    const std::string bytes = readLimited(file, environment.io.in, simulator::rules::inputLimit, source);
    std::string error;
    std::optional<std::vector<simulator::BaselineEntry>> read;
    try {
      read = simulator::readBaseline(sys::JSONDecoder().parse(bytes), error);
    } catch (const sys::CodingError& e) {
      error = simulator::unreadableJSON("the file", e);
    }
    if (!read) throw Failure(exitUsage, "--baseline: " + file + " is not a baseline: " + error);
    // Its files are named from its own folder, or from the repository's root
    // it lies in, never from wherever the run started.
    const std::filesystem::path folder = std::filesystem::path(pathOf(file)).parent_path();
    const std::optional<std::filesystem::path> root = repositoryRootOf(folder);
    for (simulator::BaselineEntry& e : *read) {
      if (e.file.empty()) continue;
      e.paths.push_back((folder / e.file).lexically_normal().string());
      if (root) e.paths.push_back((*root / e.file).lexically_normal().string());
    }
    if (!acceptance.baseline) acceptance.baseline.emplace();
    acceptance.baseline->insert(acceptance.baseline->end(), read->begin(), read->end());
    acceptance.baselineName += (acceptance.baselineName.empty() ? "the baseline " : " and ") + file;
  }
  return acceptance;
}

std::string pathOf(const std::string& file) {
  if (file.empty() || file == "-" || file == "<stdin>") return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  return error ? std::string() : absolute.lexically_normal().string();
}

std::optional<std::filesystem::path> repositoryRootOf(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    if (std::filesystem::exists(at / ".git", error)) return at;
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

namespace {

// Whether a finding is printed at the least severity asked for.
bool shown(const Diagnostic& d, const VerdictOptions& options) {
  const std::string least = !options.minSeverity.empty()         ? options.minSeverity
                            : options.findingsFormat == "github" ? "warning"
                                                                 : "note";
  const int rank = d.severity() == Severity::error ? 2 : d.severity() == Severity::warning ? 1 : 0;
  return rank >= (least == "error" ? 2 : least == "warning" ? 1 : 0);
}

Diagnostics shownOf(const Diagnostics& findings, const VerdictOptions& options) {
  Diagnostics out;
  for (const Diagnostic& d : findings) {
    if (shown(d, options)) out.push_back(d);
  }
  return out;
}

// The views' own findings: counted on one line, after every input's own,
// and listed under --verbose (as annotations, they are the run's, once).
void printViewsOwn(const Environment& environment, const Diagnostics& views, const VerdictOptions& options) {
  if (views.empty() || options.findingsFormat == "github") return;
  std::size_t warnings = 0, notes = 0, errors = 0;
  for (const Diagnostic& d : views) {
    warnings += d.severity() == Severity::warning;
    notes += d.severity() == Severity::note;
    errors += d.severity() == Severity::error;
  }
  std::vector<std::string> counts;
  const auto count = [&](std::size_t n, const char* one, const char* many) {
    if (n > 0) counts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
  };
  count(errors, "error", "errors");
  count(warnings, "warning", "warnings");
  count(notes, "note", "notes");
  std::string said;
  for (std::size_t i = 0; i < counts.size(); ++i)
    said += (i == 0 ? "" : i + 1 == counts.size() ? " and " : ", ") + counts[i];
  environment.io.err << "note: the views themselves give " << said << " on this device, the same whatever the input"
                     << (options.verbose ? ":" : " (--verbose lists them)") << '\n';
  if (options.verbose) printDiagnostics(views, environment.io.err);
}

} // namespace

RunJudgement judgeRun(const Environment& environment, const std::vector<RunInput>& inputs,
                      const VerdictOptions& options) {
  RunJudgement run;
  run.acceptance = acceptanceOf(environment, options);
  // Each finding's file as the tool finds it, so a baseline's entries match
  // wherever the run started.
  std::vector<Diagnostics> located;
  located.reserve(inputs.size());
  std::vector<const Diagnostics*> all;
  std::vector<std::string> files;
  for (const RunInput& input : inputs) {
    Diagnostics& findings = located.emplace_back(*input.findings);
    for (Diagnostic& d : findings) {
      if (d.location && d.location->path.empty()) d.location->path = pathOf(d.location->file);
    }
    all.push_back(&findings);
    if (input.file) files.push_back(pathOf(*input.file));
    run.verdicts.push_back(simulator::judgeAlone(findings, run.acceptance));
  }
  run.stale = simulator::staleEntries(all, files, run.acceptance);
  if (options.writeBaseline) {
    // What is found and not ignored by a rule: a baseline keeps only what a
    // rule does not already say.
    simulator::Acceptance rulesOnly;
    rulesOnly.ignored = run.acceptance.ignored;
    Diagnostics unruled;
    for (const Diagnostics* findings : all) {
      const simulator::Verdict v = simulator::judgeAlone(*findings, rulesOnly);
      unruled.insert(unruled.end(), v.reported.begin(), v.reported.end());
    }
    // Its files named from its own folder, so it works from any folder.
    std::vector<simulator::BaselineEntry> entries = simulator::baselineOf(unruled);
    const std::filesystem::path folder = std::filesystem::path(pathOf(*options.writeBaseline)).parent_path();
    for (simulator::BaselineEntry& e : entries) {
      const std::string path = pathOf(e.file);
      const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(folder);
      if (!path.empty() && !relative.empty()) e.file = relative.string();
    }
    writeNamedFile(*options.writeBaseline, sys::jsonText(simulator::baselineJson(entries), 2) + "\n");
  }
  std::size_t accepted = 0;
  Diagnostics annotations;
  for (const simulator::Verdict& verdict : run.verdicts) {
    Diagnostics own;
    for (const Diagnostic& d : verdict.reported) {
      if (!d.viewsOwn) {
        own.push_back(d);
        continue;
      }
      // Once for the run, and of no file: the views give it whatever the input.
      Diagnostic once = d;
      once.location.reset();
      const simulator::BaselineEntry key = simulator::entryOf(once);
      const bool seen = std::any_of(run.viewsOwn.begin(), run.viewsOwn.end(),
                                    [&](const Diagnostic& v) { return simulator::entryOf(v) == key; });
      if (!seen) run.viewsOwn.push_back(std::move(once));
    }
    if (options.findingsFormat == "github") {
      const Diagnostics printed = shownOf(own, options);
      annotations.insert(annotations.end(), printed.begin(), printed.end());
    } else {
      printDiagnostics(shownOf(own, options), environment.io.err);
    }
    accepted += verdict.accepted.size();
    run.status = std::max(run.status, statusFor(verdict.reported, options.strict));
  }
  if (options.findingsFormat == "github") {
    const Diagnostics views = shownOf(run.viewsOwn, options);
    annotations.insert(annotations.end(), views.begin(), views.end());
    // What --min-severity leaves out, each finding once as it would be shown.
    std::map<Severity, std::size_t> below;
    for (const simulator::Verdict& v : run.verdicts) {
      for (const Diagnostic& d : v.reported) {
        if (!d.viewsOwn && !shown(d, options)) ++below[d.severity()];
      }
    }
    for (const Diagnostic& d : run.viewsOwn) {
      if (!shown(d, options)) ++below[d.severity()];
    }
    printGithubRun(annotations, below, environment.io.out, environment.io.err);
  }
  printViewsOwn(environment, shownOf(run.viewsOwn, options), options);
  if (accepted > 0) {
    environment.io.err << "note: " << accepted << (accepted == 1 ? " warning is" : " warnings are")
                       << " accepted (--ignore, --baseline) and not shown\n";
  }
  if (!run.stale.empty()) {
    const std::size_t n = run.stale.size();
    environment.io.err << "note: " << n << (n == 1 ? " entry" : " entries") << " of " << run.acceptance.baselineName
                       << (n == 1 ? " no longer occurs" : " no longer occur") << " in this run: remove "
                       << (n == 1 ? "it" : "them") << (options.verbose ? "" : " (--verbose lists them)")
                       << " [baseline.stale]\n";
    if (options.verbose) {
      Diagnostics notes;
      for (const simulator::BaselineEntry& e : run.stale)
        notes.push_back(simulator::staleNote(e, run.acceptance));
      printDiagnostics(notes, environment.io.err);
    }
  }
  // Entries of files, none of which this run reads: most likely paths
  // written from another folder, a mistake that would otherwise pass unseen.
  if (run.acceptance.baseline && !files.empty() && !simulator::namesAnyFileOf(*run.acceptance.baseline, files)) {
    environment.io.err << "note: the entries of " << run.acceptance.baselineName
                       << " that name a file name none of this run's, so they accept nothing here: a baseline names "
                          "its files relative to its own folder (or to the repository's root)\n";
  }
  if (options.sarif || options.findingsFormat == "sarif") {
    const std::string log = sys::jsonText(sarifLog(inputs, run), 2) + "\n";
    if (options.sarif) writeNamedFile(*options.sarif, log);
    if (options.findingsFormat == "sarif") environment.io.out << log;
  }
  return run;
}

simulator::Diagnostic unreadableFinding(const std::string& file, const Failure& failure) {
  Diagnostic finding{
      simulator::code("input.unreadable"), std::nullopt, std::nullopt, failure.what(), {{"status", failure.status}}};
  finding.location = simulator::SourceLocation{file};
  return finding;
}

RunTally tallyRun(const std::vector<RunInput>& inputs, const RunJudgement& run) {
  RunTally tally{.files = inputs.size(), .status = run.status};
  for (std::size_t i = 0; i < inputs.size() && i < run.verdicts.size(); ++i) {
    for (const Diagnostic& d : *inputs[i].findings) {
      if (d.code == simulator::code("input.unreadable"))
        tally.status = std::max(tally.status, d.figures.value("status", int{exitNoInput}));
    }
    // A file is judged by its own findings; the views' are the run's.
    Diagnostics reported;
    for (const Diagnostic& d : run.verdicts[i].reported) {
      if (!d.viewsOwn) reported.push_back(d);
    }
    if (simulator::hasErrors(reported)) {
      ++tally.withErrors;
    } else if (simulator::failsStrict(reported)) {
      ++tally.withWarnings;
    }
  }
  tally.clean = tally.files - tally.withErrors - tally.withWarnings;
  return tally;
}

void printRunSummary(const Environment& environment, const RunTally& tally, const RunJudgement& run, bool json) {
  if (json) {
    simulator::Json stale = simulator::Json::array();
    for (const simulator::BaselineEntry& e : run.stale)
      stale.push_back(simulator::toJson(simulator::staleNote(e, run.acceptance)));
    environment.io.out << sys::jsonText(
                              simulator::Json{{"summary", simulator::Json{{"files", tally.files},
                                                                          {"withErrors", tally.withErrors},
                                                                          {"withWarnings", tally.withWarnings},
                                                                          {"clean", tally.clean},
                                                                          {"staleBaseline", stale},
                                                                          {"status", tally.status}}}})
                       << '\n';
  }
  environment.io.err << tally.files << " files: " << tally.withErrors << " with errors, " << tally.withWarnings
                     << " with warnings, " << tally.clean << " clean\n";
}

Judgement judge(const Environment& environment, const Diagnostics& findings, const VerdictOptions& options,
                const std::optional<std::string>& file) {
  RunJudgement run = judgeRun(environment, {RunInput{file, &findings}}, options);
  Judgement judgement{std::move(run.verdicts.front()), run.status};
  // The input's own first, as they are printed.
  std::stable_partition(judgement.verdict.reported.begin(), judgement.verdict.reported.end(),
                        [](const Diagnostic& d) { return !d.viewsOwn; });
  // A run of one: its stale entries are its own, and its JSON lists them.
  for (const simulator::BaselineEntry& e : run.stale)
    judgement.verdict.reported.push_back(simulator::staleNote(e, run.acceptance));
  return judgement;
}

void addVerdictJson(simulator::Json& out, const simulator::Verdict& verdict) {
  out["diagnostics"] = simulator::toJson(verdict.reported);
  out["accepted"] = simulator::toJson(verdict.accepted);
}

sys::Date instantOption(const std::string& option, const std::string& text, sys::Date today) {
  const simulator::InstantReading reading = simulator::parseInstant(text, today);
  if (!reading.date) throw Failure(exitUsage, option + ": " + reading.error);
  return *reading.date;
}

std::optional<sys::Date> instantOption(const std::string& option, const std::optional<std::string>& text,
                                       sys::Date today) {
  if (!text) return std::nullopt;
  return instantOption(option, *text, today);
}

std::string readLimited(const std::string& path, std::istream& in, std::size_t limit, std::string& source) {
  std::string bytes;
  if (path == "-") {
    source = "standard input";
    char buffer[65536];
    try {
      while (bytes.size() <= limit && in.read(buffer, sizeof buffer).gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
      }
    } catch (const std::exception&) {
      throw Failure(exitNoInput, "cannot read standard input");
    }
    if (in.bad()) throw Failure(exitNoInput, "cannot read standard input");
    return bytes;
  }
  source = path;
  // POSIX calls rather than a stream: a read that fails midway (EIO, a
  // directory) must be an error with its reason, not an exception or a
  // silently short file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(exitNoInput, "cannot read " + shownName(path) + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw Failure(exitNoInput, "cannot read " + path + ": it is a directory");
  }
  return readOpened(fd, path, limit);
}

std::string readRegularFile(const std::string& path, std::size_t limit) {
  // Opened without waiting: a FIFO with no writer would otherwise block the
  // open itself, and no signal would end the wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw Failure(exitNoInput, "cannot read " + shownName(path) + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    const char* what = S_ISDIR(info.st_mode)    ? "it is a directory"
                       : S_ISFIFO(info.st_mode) ? "it is a FIFO (a named pipe), not a file that can be followed"
                       : S_ISSOCK(info.st_mode) ? "it is a socket, not a file that can be followed"
                                                : "it is a device, not a file that can be followed";
    throw Failure(exitNoInput, "cannot read " + shownName(path) + ": " + what);
  }
  return readOpened(fd, path, limit);
}

std::string readOpened(int fd, const std::string& path, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw Failure(exitNoInput, "cannot read " + shownName(path) + ": " + std::strerror(error));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::size_t> addressSpaceLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::optional<std::string> ownStatusField(std::string_view name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
      return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

void requireAddressSpace(std::size_t bytes, const std::string& what) {
  const std::optional<std::size_t> limit = addressSpaceLimit();
  if (!limit || *limit >= bytes) return;
  throw Failure(exitOSError, "the memory limit (ulimit -v) allows " + megabytes(*limit) + " of address space, and " +
                                 what + " needs about " + megabytes(bytes) + "; raise the limit");
}

platform::toolkit::FontSetOptions fontSetOptions(const std::vector<std::string>& fontDirs, bool forWatch) {
  std::vector<std::string> given = fontDirs;
  if (given.empty()) {
    const char* listed = std::getenv("OFFER_ACTIVITY_FONT_DIRS");
    std::string_view rest = listed != nullptr ? listed : "";
    while (!rest.empty()) {
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      if (colon > 0) given.emplace_back(rest.substr(0, colon));
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
  }
  platform::toolkit::FontSetOptions options;
  for (const std::string& dir : given) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(dir, error).lexically_normal();
    if (error || !std::filesystem::is_directory(path, error))
      throw Failure(exitNoInput, "cannot read the fonts in " + shownName(dir) + ": not a folder");
    std::string text = path.string();
    while (text.size() > 1 && text.ends_with('/'))
      text.pop_back();
    if (std::find(options.dirs.begin(), options.dirs.end(), text) == options.dirs.end())
      options.dirs.push_back(std::move(text));
  }
  // The system font's names: a variable family first, then its two cuts.
  std::string_view names = forWatch ? simulator::rules::watchSystemFamilies : simulator::rules::systemFamilies;
  while (!names.empty()) {
    const std::size_t comma = std::min(names.find(", "), names.size());
    options.systemFamilies.emplace_back(names.substr(0, comma));
    names.remove_prefix(std::min(comma + 2, names.size()));
  }
  if (options.systemFamilies.size() >= 3) {
    options.textFamily = options.systemFamilies[1];
    options.displayFamily = options.systemFamilies[2];
  }
  options.displayFromSize = simulator::rules::displayFromSize;
  // The published table is the phone's font's; the watch's keeps its own spacing.
  if (!forWatch)
    options.tracking.assign(simulator::rules::systemTracking.begin(), simulator::rules::systemTracking.end());
  return options;
}

std::shared_ptr<const platform::toolkit::TextMeasurer> watchTextMeasurer(const std::vector<std::string>& fontDirs) {
  const platform::toolkit::FontSetOptions fonts = fontSetOptions(fontDirs, true);
  // Only a folder of the user's can hold the watch's font.
  if (fonts.dirs.empty()) return nullptr;
  auto measurer = platform::toolkit::makeSystemTextMeasurer(fonts);
  const auto report = measurer->fonts();
  return report && !report->standIn ? measurer : nullptr;
}

std::shared_ptr<const platform::toolkit::TextMeasurer> textMeasurer(const std::string& what, std::size_t addressSpace,
                                                                    const std::vector<std::string>& fontDirs) {
  const platform::toolkit::FontSetOptions fonts = fontSetOptions(fontDirs);
  requireAddressSpace(addressSpace, what);
  try {
    return platform::toolkit::makeSystemTextMeasurer(fonts);
  } catch (const platform::toolkit::FontMissing& e) {
    throw Failure(exitIOError, e.what());
  } catch (const std::runtime_error& e) {
    if (fonts.dirs.empty()) throw;
    throw Failure(exitNoInput, e.what());
  }
}

namespace {
// The faces besides the system font's: those a text fell back to.
std::vector<const simulator::FaceUse*> fallbacks(const platform::toolkit::FontSetReport& fonts,
                                                 const std::vector<simulator::FaceUse>& faces) {
  std::vector<const simulator::FaceUse*> out;
  for (const simulator::FaceUse& f : faces) {
    const bool system = fonts.family == f.family || fonts.family.starts_with(f.family + ", ") ||
                        fonts.family.ends_with(", " + f.family);
    if (!system) out.push_back(&f);
  }
  return out;
}
} // namespace

bool drawsWatch(const simulator::Shown& shown) {
  return std::any_of(shown.stages.begin(), shown.stages.end(),
                     [](const auto& staged) { return staged.first->screen == simulator::Screen::watch; });
}

namespace {
// "the watch: SF Compact Text, SF Compact Display from DIR", or what stood in.
std::string watchFontsText(const platform::toolkit::FontSetReport& phone, WatchFonts watch) {
  const auto own = watch.measurer != nullptr ? watch.measurer->fonts() : std::nullopt;
  if (own)
    return "the watch: " + own->family + " from " + [&] {
      std::string dirs;
      for (const std::string& d : own->dirs)
        dirs += (dirs.empty() ? "" : ", ") + d;
      return dirs;
    }();
  return "the watch: " + phone.family + (phone.standIn ? " (stand-in)" : "") + " in the place of " +
         std::string(simulator::rules::watchSystemFamilies.substr(0, simulator::rules::watchSystemFamilies.find(','))) +
         ", the watch's system font";
}
} // namespace

void printFonts(const platform::toolkit::TextMeasurer* measurer, std::ostream& err,
                const std::vector<simulator::FaceUse>& faces, WatchFonts watch) {
  if (measurer == nullptr) return;
  const auto fonts = measurer->fonts();
  if (!fonts) return;
  std::string line = describe(*fonts);
  const auto others = fallbacks(*fonts, faces);
  for (std::size_t i = 0; i < others.size(); ++i) {
    line += (i == 0 ? "; also drawn with " : ", ") + others[i]->family;
    if (!others[i]->texts.empty()) line += " (" + simulator::quoteText(others[i]->texts.front(), 24) + ")";
  }
  if (watch.drawn) line += "; " + watchFontsText(*fonts, watch);
  err << "fonts: " << displayedMessage(line) << '\n';
}

simulator::Json fontsJson(const platform::toolkit::TextMeasurer* measurer, const std::vector<simulator::FaceUse>& faces,
                          WatchFonts watch) {
  const auto fonts = measurer != nullptr ? measurer->fonts() : std::nullopt;
  if (!fonts) return nullptr;
  simulator::Json drew = simulator::Json::array();
  for (const simulator::FaceUse& f : faces)
    drew.push_back({{"family", f.family}, {"texts", f.texts}});
  simulator::Json out{
      {"family", fonts->family},           {"standIn", fonts->standIn},       {"dirs", fonts->dirs},
      {"dirFamilies", fonts->dirFamilies}, {"description", describe(*fonts)}, {"faces", std::move(drew)}};
  if (watch.drawn) {
    const auto own = watch.measurer != nullptr ? watch.measurer->fonts() : std::nullopt;
    out["watch"] = simulator::Json{{"family", own ? own->family : fonts->family},
                                   {"ownFont", own.has_value()},
                                   {"description", watchFontsText(*fonts, watch)}};
  }
  return out;
}

LoadedInput loadInput(const Environment& environment, const InputOptions& options, std::optional<sys::Date> now) {
  if (options.statePaths.size() > 1)
    throw Failure(exitUsage, "one STATE at a time here (" + std::to_string(options.statePaths.size()) +
                                 " given); check takes several");
  return loadInputFrom(environment, options, options.statePaths.empty() ? std::string() : options.statePaths.front(),
                       now);
}

simulator::SentAs sentAsOf(const Environment& environment, const InputOptions& options) {
  if (!options.settings.sentAs.empty()) return settingsOf(options.settings).sentAs;
  if (options.verdict.baselines.empty()) return simulator::SentAs::written;
  // The team's own settings live beside its baseline, so every run that
  // judges by it counts as its server sends.
  const std::filesystem::path settings =
      std::filesystem::path(options.verdict.baselines.front()).parent_path() / projectSettingsName;
  std::error_code absent;
  if (!std::filesystem::is_regular_file(settings, absent)) return simulator::SentAs::written;
  std::string source;
  const std::string bytes = readLimited(settings.string(), environment.io.in, simulator::rules::inputLimit, source);
  sys::Json document;
  try {
    document = sys::JSONDecoder().parse(bytes);
  } catch (const sys::CodingError& e) {
    throw Failure(exitUsage, settings.string() + ": " + simulator::unreadableJSON("the settings", e));
  }
  if (!document.is_object()) throw Failure(exitUsage, settings.string() + ": the settings must be a JSON object");
  for (const auto& [key, value] : document.items()) {
    if (key != "sentAs")
      throw Failure(exitUsage, settings.string() + ": " + simulator::quoteText(key) + " is not a setting (sentAs is)");
    if (!value.is_string()) throw Failure(exitUsage, settings.string() + ": sentAs must be a string");
    try {
      return simulator::readSentAs(value.get<std::string>());
    } catch (const simulator::SettingError& e) {
      throw Failure(exitUsage, settings.string() + ": sentAs: " + e.message);
    }
  }
  return simulator::SentAs::written;
}

LoadedInput loadInputFrom(const Environment& environment, const InputOptions& options, const std::string& path,
                          std::optional<sys::Date> now) {
  LoadedInput loaded;
  loaded.systemVersion = settingsOf(options.settings).systemVersion.value_or(sys::SystemVersion::defaultVersion);
  loaded.now = now ? *now : instantOption("--now", options.now, environment.today).value_or(environment.today);
  if (environment.widgets.empty()) throw Failure(exitSoftware, "the bundle has no widget");
  const platform::host::AnyWidget& widget = environment.widgets.front();
  loaded.widget = &widget;
  const simulator::InputContext context{loaded.now, loaded.systemVersion, sentAsOf(environment, options)};

  if (path.empty()) {
    if (!widget.preview) throw Failure(exitUsage, "no STATE given, and the widget has no example to show");
    loaded.source = "bundled example";
    const sys::Json document = widget.preview(loaded.now);
    loaded.input =
        simulator::readActivityDocument(widget, document, platform::system::jsonText(document).size(), context);
    return loaded;
  }
  const std::size_t limit = simulator::rules::inputLimit;
  const std::string bytes = readLimited(path, environment.io.in, limit, loaded.source);
  loaded.file = fileLabel(path);
  if (bytes.size() > limit) {
    loaded.input.bytes = bytes.size();
    loaded.input.diagnostics.push_back(
        Diagnostic{simulator::code("payload.invalidJSON"),
                   std::nullopt,
                   std::nullopt,
                   "the input is over the limit of " + std::to_string(limit) + " bytes; reading stopped there",
                   {{"limit", limit}}});
    return loaded;
  }
  loaded.input = simulator::readActivityInput(widget, bytes, context);
  loaded.text = bytes;
  return loaded;
}

std::string fileLabel(const std::string& path) { return path == "-" ? "<stdin>" : path; }

void locate(Diagnostics& findings, const LoadedInput& loaded) {
  if (loaded.file) simulator::locate(findings, *loaded.file, loaded.text);
}

simulator::ShowOptions showOptions(const LoadedInput& loaded, const InputOptions& options,
                                   const platform::toolkit::TextMeasurer* measurer,
                                   std::optional<simulator::Instants> instants) {
  simulator::ShowOptions show = simulator::showOptions(settingsOf(options.settings),
                                                       instants.value_or(simulator::Instants{loaded.now, std::nullopt}),
                                                       measurer, *loaded.widget);
  show.hostMarksStale = options.stale;
  // The measurers live as long as the process: their set keeps them.
  if (measurer != nullptr) show.watchMeasurer = watchTextMeasurer(options.settings.fontDirs).get();
  return show;
}

std::string displayedMessage(const std::string& message) {
  // Messages quote what they were handed; no control character of it
  // reaches the terminal raw, whatever quoted it.
  std::string line;
  for (char c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

void printDiagnostics(const Diagnostics& diagnostics, std::ostream& err) {
  for (const Diagnostic& d : diagnostics) {
    const std::string line = displayedMessage(d.message);
    // A finding that rests only on a model says so, so a reviewer can tell
    // it from one the platform's documentation decides.
    std::string where;
    if (d.location) {
      where = shownName(d.location->file) + ":";
      if (d.location->line > 0)
        where += std::to_string(d.location->line) + ":" + std::to_string(d.location->column) + ":";
      where += " ";
    }
    err << where << name(d.severity()) << ": " << line << (simulator::restsOnModel(d) ? " (model)" : "") << " ["
        << d.code.id() << "]\n";
  }
}

int statusFor(const Diagnostics& diagnostics, bool strict) {
  if (simulator::hasErrors(diagnostics)) return exitDataError;
  return strict && simulator::failsStrict(diagnostics) ? exitFindings : exitOK;
}

int finishOutput(const IO& io, int status) {
  // A command that finished its output itself has said so already.
  if (status == exitIOError || status == exitOutputClosed) return status;
  io.out.flush();
  if (!io.out && io.outputClosed != nullptr && io.outputClosed()) return exitOutputClosed;
  if (!io.out) {
    io.err << "error: cannot write the output\n";
    return exitIOError;
  }
  return status;
}

} // namespace cli
