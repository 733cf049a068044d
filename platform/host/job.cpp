#include "platform/host/job.hpp"

#include "platform/host/job_support.hpp"
#include "platform/host/render_command.hpp"
#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/dump.hpp"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::host {

namespace {

using system::Date;
using system::Json;

constexpr std::size_t activityDataLimit = 4096; // the platform's cap on an activity's data

std::string readAll(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

std::string readInput(const CommonOptions& options, std::istream& in, std::string& source) {
  if (options.statePath == "-") {
    source = "standard input";
    std::string text = readAll(in);
    if (in.bad()) throw HostError(exitIOError, "cannot read standard input");
    return text;
  }
  source = options.statePath;
  std::error_code ec;
  if (std::filesystem::is_directory(options.statePath, ec)) {
    throw HostError(exitNoInput, "cannot read " + options.statePath + ": it is a directory");
  }
  std::ifstream file(options.statePath, std::ios::binary);
  if (!file) throw HostError(exitNoInput, "cannot read " + options.statePath + ": " + std::strerror(errno));
  std::string text = readAll(file);
  if (file.bad()) throw HostError(exitNoInput, "cannot read " + options.statePath + ": " + std::strerror(errno));
  return text;
}

// A date that reads as years away but sits near `now` when taken as UNIX
// seconds or milliseconds was almost certainly encoded with the wrong epoch.
std::optional<std::string> epochMistake(const std::string& key, Date value, Date now) {
  const double asReference = std::abs(value.timeIntervalSince(now));
  constexpr double fiveYears = 5 * 365.25 * 86400;
  if (asReference < fiveYears) return std::nullopt;
  const double raw = value.timeIntervalSinceReferenceDate();
  struct Reading {
    const char* what;
    Date date;
  };
  for (Reading r : {Reading{"UNIX seconds", Date::fromUnix(raw)}, Reading{"UNIX milliseconds", Date::fromUnix(raw / 1000)}}) {
    if (std::abs(r.date.timeIntervalSince(now)) < fiveYears) {
      return "\"" + key + "\" is " + value.iso8601() + ", which only makes sense as " + r.what + " (" +
             r.date.iso8601() + "); dates are seconds since 2001-01-01T00:00:00Z";
    }
  }
  return std::nullopt;
}

} // namespace

void addCommonOptions(CLI::App& command, CommonOptions& options) {
  command.add_option("STATE", options.statePath,
                     "content state or push payload (JSON file; - for standard input; none for the bundled example)");
  command.add_option("--now", options.now, "the current instant: ISO 8601 or seconds since 2001-01-01 (default: the real clock)");
  command.add_flag("--stale", options.stale, "the host marks the content out of date");
  command.add_option("--system-version", options.systemVersion,
                     "the system version (default " + system::SystemVersion::defaultVersion.string() +
                         "; below 16.2 contexts have no stale mark)");
}

std::optional<Date> parseInstant(const std::string& text) {
  if (auto iso = Date::parseISO8601(text)) return iso;
  if (text.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const double seconds = std::stod(text, &used);
    if (used == text.size() && std::isfinite(seconds)) return Date(seconds);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

system::Date requireInstant(const std::string& option, const std::string& text) {
  auto t = parseInstant(text);
  if (!t) throw HostError(exitUsage, option + ": \"" + text + "\" is neither ISO 8601 nor a number of seconds");
  return *t;
}

std::string describeDuration(double seconds) {
  auto s = static_cast<long long>(std::floor(std::abs(seconds)));
  const long long days = s / 86400, hours = s % 86400 / 3600, minutes = s % 3600 / 60;
  if (days > 0) return std::to_string(days) + " d " + std::to_string(hours) + " h";
  if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
  if (minutes > 0) return std::to_string(minutes) + " min";
  return std::to_string(s) + " s";
}

LoadedActivity loadActivity(const std::vector<AnyWidget>& widgets, const CommonOptions& options, std::istream& in) {
  LoadedActivity loaded;
  loaded.systemVersion = system::SystemVersion::defaultVersion;
  if (!options.systemVersion.empty()) {
    auto v = system::OperatingSystemVersion::parse(options.systemVersion);
    if (!v) throw HostError(exitUsage, "--system-version: \"" + options.systemVersion + "\" is not a version such as 16.2");
    loaded.systemVersion = *v;
  }
  system::SystemVersion::set(loaded.systemVersion);

  if (options.now.empty()) {
    system::Clock::useRealTime();
    loaded.now = Date::now();
  } else {
    loaded.now = requireInstant("--now", options.now);
  }
  system::Clock::fix(loaded.now);

  if (widgets.empty()) throw HostError(exitDataError, "the bundle has no widget");
  const AnyWidget& widget = widgets.front();

  Json document;
  system::JSONDecoder decoder;
  if (options.statePath.empty()) {
    if (!widget.preview) throw HostError(exitUsage, "no STATE given, and the widget has no example to show");
    loaded.source = "bundled example";
    document = widget.preview(loaded.now);
    loaded.inputBytes = document.dump().size();
  } else {
    const std::string text = readInput(options, in, loaded.source);
    loaded.inputBytes = text.size();
    document = decoder.parse(text); // CodingError: reported by the caller
  }

  // A push payload carries the state under aps.content-state, and may say
  // when the content goes stale (UNIX seconds, as the push service uses).
  const Json* state = &document;
  system::CodingPath path;
  bool staleByPayload = false;
  if (document.is_object() && document.contains("aps")) {
    loaded.pushPayload = true;
    const Json& aps = document["aps"];
    path = {{"aps", std::nullopt}};
    if (!aps.is_object()) {
      throw system::CodingError(system::CodingError::Kind::typeMismatch, path,
                                "Expected the push payload's \"aps\" to be a dictionary.");
    }
    if (!aps.contains("content-state")) {
      throw system::CodingError(system::CodingError::Kind::keyNotFound, path,
                                "No value associated with key \"content-state\".");
    }
    state = &aps["content-state"];
    path.push_back({"content-state", std::nullopt});
    if (aps.contains("stale-date")) {
      const Json& staleDate = aps["stale-date"];
      if (!staleDate.is_number()) {
        throw system::CodingError(system::CodingError::Kind::typeMismatch, {{"aps", {}}, {"stale-date", {}}},
                                  "Expected \"stale-date\" to be a number of UNIX seconds.");
      }
      staleByPayload = loaded.now >= Date::fromUnix(staleDate.get<double>());
    }
  }

  loaded.activity = widget.decode(*state, path);

  if (loaded.systemVersion >= system::OperatingSystemVersion{16, 2, 0}) {
    loaded.staleMark = options.stale || staleByPayload;
  } else if (options.stale || staleByPayload) {
    loaded.warnings.push_back("the content is marked stale, but a system older than 16.2 has no stale mark: it is ignored");
  }

  if (loaded.inputBytes > activityDataLimit) {
    loaded.warnings.push_back("the input is " + std::to_string(loaded.inputBytes) + " bytes, over the platform's limit of " +
                              std::to_string(activityDataLimit) + " bytes for a Live Activity's data");
  }
  const CodedField* started = nullptr;
  const CodedField* ends = nullptr;
  for (const CodedField& f : loaded.activity.fields) {
    if (f.kind != CodedField::Kind::date) continue;
    if (auto w = epochMistake(f.key, f.date, loaded.now)) loaded.warnings.push_back(*w);
    if (f.key == "startedAt") started = &f;
    if (f.key == "endsAt") ends = &f;
  }
  if (started && ends && started->date > ends->date) {
    loaded.warnings.push_back("\"startedAt\" (" + started->date.iso8601() + ") is after \"endsAt\" (" + ends->date.iso8601() +
                              "): the countdown and the bar run over an empty range");
  }
  return loaded;
}

namespace {

Json stateJson(const std::vector<CodedField>& fields) {
  Json out = Json::object();
  for (const CodedField& f : fields) {
    switch (f.kind) {
    case CodedField::Kind::date: out[f.key] = f.date.timeIntervalSinceReferenceDate(); break;
    case CodedField::Kind::string: out[f.key] = f.text; break;
    case CodedField::Kind::absent: out[f.key] = nullptr; break;
    }
  }
  return out;
}

std::string relative(const std::string& key, Date date, Date now) {
  const double ahead = date.timeIntervalSince(now);
  const std::string span = describeDuration(ahead);
  if (key == "endsAt") return ahead > 0 ? "ends in " + span : (ahead == 0 ? "ends now" : "ended " + span + " ago");
  if (key == "startedAt") return ahead > 0 ? "starts in " + span : (ahead == 0 ? "started just now" : "started " + span + " ago");
  return ahead >= 0 ? "in " + span : span + " ago";
}

std::string quoted(const std::string& text) { return Json(text).dump(); }

int runCheck(const LoadedActivity& loaded, bool json, HostIO io) {
  const bool hasFlag = static_cast<bool>(loaded.activity.displayFlag);
  const bool flag = hasFlag && loaded.activity.displayFlag(loaded.staleMark);
  if (json) {
    Json out{{"state", stateJson(loaded.activity.fields)},
             {"displayFlag", hasFlag ? Json(flag) : Json(nullptr)},
             {"warnings", loaded.warnings}};
    io.out << out.dump(2) << '\n';
    return exitOK;
  }
  std::size_t width = std::string("displayFlag").size();
  for (const CodedField& f : loaded.activity.fields) width = std::max(width, f.key.size());
  auto pad = [&](const std::string& key) { return key + std::string(width - key.size() + 2, ' '); };

  io.out << "decoded " << (loaded.pushPayload ? "push payload" : "content state") << " from " << loaded.source << " ("
         << loaded.inputBytes << " bytes) at " << loaded.now.iso8601() << '\n';
  for (const CodedField& f : loaded.activity.fields) {
    io.out << "  " << pad(f.key);
    switch (f.kind) {
    case CodedField::Kind::date:
      io.out << f.date.iso8601() << "  (" << relative(f.key, f.date, loaded.now) << ")";
      break;
    case CodedField::Kind::string: io.out << quoted(f.text); break;
    case CodedField::Kind::absent: io.out << "absent"; break;
    }
    io.out << '\n';
  }
  io.out << "  " << pad("staleMark")
         << (loaded.staleMark ? (*loaded.staleMark ? "true" : "false")
                              : "none (system " + loaded.systemVersion.string() + " is older than 16.2)")
         << '\n';
  if (hasFlag) {
    io.out << "  " << pad("displayFlag") << (flag ? "true (the ended form is shown)" : "false (the live form is shown)")
           << '\n';
  }
  return exitOK;
}

int runTree(const LoadedActivity& loaded, HostIO io) {
  // Each builder call gets a fresh context; the clock stays at the build instant.
  const toolkit::View lockScreen = loaded.activity.lockScreen(loaded.staleMark);
  const DynamicIsland island = loaded.activity.dynamicIsland(loaded.staleMark);
  Json out{{"lockScreen", toolkit::toJson(lockScreen)}, {"dynamicIsland", toJson(build(island))}};
  io.out << out.dump(2) << '\n';
  return exitOK;
}

} // namespace

int runHost(const std::vector<AnyWidget>& widgets, const std::vector<std::string>& arguments, HostIO io) {
  CLI::App app{"Shows what an offer Live Activity presents for a content state or push payload.", "offer-activity"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "all commands' options");

  CommonOptions checkOptions;
  bool json = false;
  CLI::App* check = app.add_subcommand("check", "decode a content state as the host would and report it");
  addCommonOptions(*check, checkOptions);
  check->add_flag("--json", json, "print {\"state\", \"displayFlag\", \"warnings\"} as JSON");

  CommonOptions treeOptions;
  CLI::App* tree = app.add_subcommand("tree", "build every presentation and print its view tree as JSON");
  addCommonOptions(*tree, treeOptions);

  RenderOptions renderOptions;
  CLI::App* render = app.add_subcommand("render", "lay out and draw every presentation to PNG or SVG files");
  addRenderOptions(*render, renderOptions);

  // The job pins the clock and sets the system version for the builders; put
  // both back afterwards, so a caller in the same process sees no change.
  const system::ScopedClock restoreClock(system::Date::now());
  struct RestoreVersion {
    system::OperatingSystemVersion previous = system::SystemVersion::current();
    ~RestoreVersion() { system::SystemVersion::set(previous); }
  } restoreVersion;

  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  if (!reversed.empty()) reversed.pop_back(); // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    io.out << app.help();
    return exitOK;
  } catch (const CLI::CallForAllHelp& e) {
    io.out << app.help("", CLI::AppFormatMode::All);
    return exitOK;
  } catch (const CLI::ParseError& e) {
    io.err << "error: " << e.what() << "\n";
    io.err << "run 'offer-activity --help' for usage\n";
    return exitUsage;
  }

  try {
    if (render->parsed()) return runRender(widgets, renderOptions, io);
    const CommonOptions& options = check->parsed() ? checkOptions : treeOptions;
    LoadedActivity loaded = loadActivity(widgets, options, io.in);
    for (const std::string& w : loaded.warnings) io.err << "warning: " << w << '\n';
    int status = check->parsed() ? runCheck(loaded, json, io) : runTree(loaded, io);
    io.out.flush();
    if (!io.out) {
      io.err << "error: cannot write the output\n";
      return exitIOError;
    }
    return status;
  } catch (const HostError& e) {
    io.err << "error: " << e.what() << '\n';
    return e.status;
  } catch (const system::CodingError& e) {
    io.err << "error: cannot decode the content state: " << e.what() << '\n';
    return exitDataError;
  }
}

} // namespace platform::host
