#pragma once

#include "cli/command.hpp"
#include "cli/options.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/show/show.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the commands share: the input options, reading the input, instants on
// the command line, and printing findings.
namespace cli {

// --strict, --ignore, --baseline and --write-baseline: what fails a gate, and
// the findings a team has accepted.
struct VerdictOptions {
  bool strict = false;
  std::vector<std::string> ignore;    // CODE or CODE@PRESENTATION
  std::vector<std::string> baselines; // --baseline, each once or more
  std::optional<std::string> writeBaseline;
  bool verbose = false; // list the baseline's stale entries and the views' own findings, not only count them
  // How findings are printed: "text" (lines on standard error), "github"
  // (workflow commands on standard output instead) or "sarif" (a SARIF log
  // on standard output besides the lines).
  std::string findingsFormat = "text";
  std::optional<std::string> sarif; // a SARIF 2.1.0 log of the run, written here besides
  // The least severity printed (text, annotations and SARIF): "note", or
  // "warning" by default for annotations; empty: the format's default.
  // Judging is not changed by it.
  std::string minSeverity;
};
void addVerdictOptions(CommandDescription& command, VerdictOptions& options);

// The places shown beyond the five presentations, and the phone's appearance.
struct SurfaceOptions {
  std::string surfaces; // "all", or slugs separated by commas; empty: none
  std::string appearance = "dark";
  std::string watch;   // a case size; empty: the default
  std::string appName; // empty: the placeholder
  std::string backdrop = "plain";
  std::string languages; // empty: English
};
void addSurfaceOptions(CommandDescription& command, SurfaceOptions& options);

// The show's settings as a command line gives them, each as typed; empty:
// the default (or a scenario's own).
struct SettingOptions {
  std::string device;
  std::string systemVersion;
  std::string layoutDirection;
  std::string presentation = "all"; // "all": those the device shows by default; or one picture's slug
  SurfaceOptions surfaces;
  std::vector<std::string> fontDirs; // --font-dir, in order; none: OFFER_ACTIVITY_FONT_DIRS
  std::string sentAs;                // --sent-as; empty: sentAs beside the baseline, else written
};
void addSystemVersionOption(CommandDescription& command, SettingOptions& options);
// --font-dir: the user's own fonts, before the stand-ins.
void addFontDirOption(CommandDescription& command, std::vector<std::string>& dirs);
// The settings read by the reader every way in shares; a setting named
// wrongly is a usage failure naming its option, with the nearest name.
simulator::Settings settingsOf(const SettingOptions& options);

struct InputOptions {
  std::vector<std::string> statePaths; // none: the bundled example; "-": standard input
  std::optional<std::string> now;      // absent: the real clock
  bool stale = false;
  SettingOptions settings;
  VerdictOptions verdict;
};

// STATE, --now, --stale, --system-version, --surfaces, --appearance, and
// the verdict's options.
void addInputOptions(CommandDescription& command, InputOptions& options);

// A file's path as the tool finds it, absolute and normalised, which
// baselines match their entries against; empty for standard input.
std::string pathOf(const std::string& file);
// The repository a folder lies in: the nearest folder holding .git.
std::optional<std::filesystem::path> repositoryRootOf(const std::filesystem::path& folder);

// The warnings --ignore and --baseline accept. Throws a usage failure for a
// rule or a baseline file that cannot be read.
simulator::Acceptance acceptanceOf(const Environment& environment, const VerdictOptions& options);

// The findings judged as the options say: the baseline read, the one asked
// for written, the findings reported printed one a line and the accepted
// ones counted on one more line; the status is 65 on an error, 1 under
// --strict with a warning not accepted, else 0.
struct Judgement {
  simulator::Verdict verdict;
  int status = 0;
};
Judgement judge(const Environment& environment, const simulator::Diagnostics& findings, const VerdictOptions& options,
                const std::optional<std::string>& file = std::nullopt);

// One input of a run over several: the file it was read from (none for the
// bundled example) and its findings.
struct RunInput {
  std::optional<std::string> file;
  const simulator::Diagnostics* findings = nullptr;
};
// A run judged as one: each input's verdict, in order, without notes of
// stale baseline entries; the entries no input of the run gives (an entry
// is stale only when no file of the run gives it); and the worst status.
struct RunJudgement {
  std::vector<simulator::Verdict> verdicts;
  std::vector<simulator::BaselineEntry> stale;
  simulator::Acceptance acceptance;
  int status = 0;
  // The views' own findings reported (viewsOwn), each once for the run
  // however many inputs give it, and without a file: none of them is an
  // input's.
  simulator::Diagnostics viewsOwn;
};
// Judges a run: writes the baseline asked for from every input's findings
// (each entry with its file), prints each input's own findings in the order
// given, then one line counting the views' own findings (the same for every
// input, said once for the run), one counting the accepted warnings and one
// counting the stale entries (the views' and the stale ones listed under
// --verbose).
RunJudgement judgeRun(const Environment& environment, const std::vector<RunInput>& inputs,
                      const VerdictOptions& options);

// A file of a run over several that cannot be read: one finding of the run,
// with the status the failure had (66), so the others are still read.
simulator::Diagnostic unreadableFinding(const std::string& file, const Failure& failure);

// How a run over several files ended: how many files gave errors, warnings
// or neither, and its status, the worst of the findings' and of any
// unreadable file's.
struct RunTally {
  std::size_t files = 0, withErrors = 0, withWarnings = 0, clean = 0;
  int status = 0;
};
RunTally tallyRun(const std::vector<RunInput>& inputs, const RunJudgement& run);
// The run's last words: with `json`, {"summary": {…, "staleBaseline", "status"}}
// as a JSON line on standard output; always "82 files: 2 with errors, 5 with
// warnings, 75 clean" on standard error.
void printRunSummary(const Environment& environment, const RunTally& tally, const RunJudgement& run, bool json);
// "diagnostics" (those reported) and "accepted" of a --json document.
void addVerdictJson(simulator::Json& out, const simulator::Verdict& verdict);

// An instant given to `option`, or a usage failure naming the option; none
// when the option was not given at all (an empty text is a mistake).
platform::system::Date instantOption(const std::string& option, const std::string& text, platform::system::Date today);
std::optional<platform::system::Date> instantOption(const std::string& option, const std::optional<std::string>& text,
                                                    platform::system::Date today);

struct LoadedInput {
  // The widget it was read for, which shows it.
  const platform::host::AnyWidget* widget = nullptr;
  platform::system::Date now;
  platform::system::OperatingSystemVersion systemVersion;
  std::string source; // a path, "standard input" or "bundled example"
  simulator::ActivityInput input;
  // What findings are located in: the file as named on the command line
  // ("<stdin>" for "-") and its text; none for the bundled example.
  std::optional<std::string> file;
  std::string text;
};

// A team's settings, in a file of this name beside its baseline:
// {"sentAs": "compact"} when its server re-encodes files.
inline constexpr const char* projectSettingsName = "offer-activity.json";
// How the team's server sends a file: --sent-as, else the settings beside
// the baseline, else its bytes as written.
simulator::SentAs sentAsOf(const Environment& environment, const InputOptions& options);

// The name findings give a file read from `path`: as given, "<stdin>" for "-".
std::string fileLabel(const std::string& path);

// The findings of an input placed in its file (simulator::locate), when it was read from one.
void locate(simulator::Diagnostics& findings, const LoadedInput& loaded);

// The address space laying text out needs, with no picture drawn: the fonts
// and the shaping libraries. Measured with the bundled example: `check` fails
// below about 85 MB and works from 90 MB.
inline constexpr std::size_t layoutAddressSpace = std::size_t{112} << 20;

// Reads and reads-as-the-device-does the input at `now` (--now by default):
// the one file given (a usage failure for several), or the bundled example.
LoadedInput loadInput(const Environment& environment, const InputOptions& options,
                      std::optional<platform::system::Date> now = std::nullopt);
// The same for one of several files; empty: the bundled example.
LoadedInput loadInputFrom(const Environment& environment, const InputOptions& options, const std::string& path,
                          std::optional<platform::system::Date> now = std::nullopt);

// The bytes of a file or standard input, at most `limit` of them: reading
// stops there, so an endless input costs no more than a long one.
std::string readLimited(const std::string& path, std::istream& in, std::size_t limit, std::string& source);
// The same for a file that must be a regular one, as a followed file must be:
// a FIFO, a device or a folder is refused at once instead of waited on.
std::string readRegularFile(const std::string& path, std::size_t limit);
// Reads an open descriptor up to the limit and closes it.
std::string readOpened(int fd, const std::string& path, std::size_t limit);

// The address space (ulimit -v) that drawing needs: the fonts and drawing
// libraries are mapped, and pictures are drawn in memory. Measured with the
// bundled example: `render` fails below about 80 MB and works from 96 MB.
inline constexpr std::size_t drawingAddressSpace = std::size_t{128} << 20;
// The process's limit on address space (ulimit -v), or none.
std::optional<std::size_t> addressSpaceLimit();
// A field of the kernel's account of this process (/proc/self/status), after
// its name and colon ("VmSize", "Umask"), or none.
std::optional<std::string> ownStatusField(std::string_view name);
// Bytes as whole megabytes, rounded up: "97 MB".
std::string megabytes(std::uint64_t bytes);
// Refuses at once (71) when the process may not take `bytes` of address
// space, naming the limit, rather than failing midway in a library that
// aborts the process when an allocation fails.
void requireAddressSpace(std::size_t bytes, const std::string& what);

// The system fonts' text measurer, for a command that draws: refused up
// front (71) when the address space it needs is not there, and 74 naming
// the package when a font is missing.
std::shared_ptr<const platform::toolkit::TextMeasurer> textMeasurer(const std::string& what,
                                                                    std::size_t addressSpace = drawingAddressSpace,
                                                                    const std::vector<std::string>& fontDirs = {});

// The font set for the folders given on the command line, or else those
// OFFER_ACTIVITY_FONT_DIRS lists (separated by colons): each made absolute,
// a folder that cannot be read refused (66); with the system font's names,
// cuts and tracking from the rulebook.
platform::toolkit::FontSetOptions fontSetOptions(const std::vector<std::string>& fontDirs, bool forWatch = false);
// The watch's own system font (SF Compact) from the user's folders; none
// when they hold none, and the phone's fonts stand in.
std::shared_ptr<const platform::toolkit::TextMeasurer> watchTextMeasurer(const std::vector<std::string>& fontDirs);

// Which fonts measured the texts: "fonts: Inter (stand-in)" on standard
// error, and the "fonts" member of a --json document (null when nothing
// was measured).
// Which fonts measured, and every face that drew a text of the pictures
// shown (the fallbacks for other scripts and emoji), with a text of each.
// Where a watch's Smart Stack was drawn, `watch` says what measured its
// texts: the watch's own font (a measurer), or the phone's in its place.
struct WatchFonts {
  bool drawn = false;
  const platform::toolkit::TextMeasurer* measurer = nullptr; // none: the phone's
};
// Whether a watch's screen is among the pictures shown.
bool drawsWatch(const simulator::Shown& shown);
void printFonts(const platform::toolkit::TextMeasurer* measurer, std::ostream& err,
                const std::vector<simulator::FaceUse>& faces = {}, WatchFonts watch = {});
simulator::Json fontsJson(const platform::toolkit::TextMeasurer* measurer,
                          const std::vector<simulator::FaceUse>& faces = {}, WatchFonts watch = {});

// How a state or payload given with the input options is shown: at the
// instants given (drawn at the instant it was read at when none are), with
// the settings and the stale mark asked for.
simulator::ShowOptions showOptions(const LoadedInput& loaded, const InputOptions& options,
                                   const platform::toolkit::TextMeasurer* measurer,
                                   std::optional<simulator::Instants> instants = std::nullopt);

// A message as a terminal may show it: no control character raw.
std::string displayedMessage(const std::string& message);

// Each on its own line, where it lies first, its code last:
// "payloads/promo.json:7:21: warning: … [payload.unknownKey]".
void printDiagnostics(const simulator::Diagnostics& diagnostics, std::ostream& err);

// 65 on an error, 1 under --strict with a warning, else 0.
int statusFor(const simulator::Diagnostics& diagnostics, bool strict);

// Flushes standard output and turns a failed write into 74.
int finishOutput(const IO& io, int status);

} // namespace cli
