// `check`: decodes a content state or push payload as the device would and
// reports every field, when each date falls, the stale mark and why, and
// what the activity shows.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/options.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/coded_fields.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/presentation.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

namespace {

namespace sys = platform::system;
using simulator::Json;
using sys::CodedField;
using sys::Date;

// A date of the content, worded by what it is to the activity: the start or
// the end of its span, or any other date.
std::string relative(const std::string& key, Date date, Date now,
                     const std::optional<platform::host::ActiveRange>& range) {
  const double ahead = date.timeIntervalSince(now);
  const std::string span = simulator::describeDuration(ahead);
  if (range && key == range->endKey)
    return ahead > 0 ? "ends in " + span : (ahead == 0 ? "ends now" : "ended " + span + " ago");
  if (range && key == range->startKey) {
    return ahead > 0 ? "starts in " + span : (ahead == 0 ? "started just now" : "started " + span + " ago");
  }
  return simulator::describeRelative(date, now);
}

std::string quotedName(const std::string& text) { return platform::system::jsonText(Json(text)); }

// The rows a report prints, key and value, laid out in one column as wide
// as the widest key.
class Rows {
public:
  void add(std::string key, std::string value) { rows_.emplace_back(std::move(key), std::move(value)); }
  void print(std::ostream& out) const {
    std::size_t width = 0;
    for (const auto& [key, value] : rows_)
      width = std::max(width, key.size());
    for (const auto& [key, value] : rows_)
      out << "  " << key << std::string(width - key.size() + 2, ' ') << value << '\n';
  }

private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// Each aps key as its row in the reading's table says it is written; the
// content state is shown field by field after them, as the widget decoded it.
void addPayloadRows(const simulator::PushPayload& p, Date now, Rows& rows) {
  for (const simulator::ApsKey& key : simulator::apsKeys()) {
    std::optional<std::string> value = std::visit(
        [&](auto member) -> std::optional<std::string> {
          const auto& v = p.*member;
          if (!v) return std::nullopt;
          using V = std::decay_t<decltype(*v)>;
          if constexpr (std::is_same_v<V, simulator::PushEvent>) {
            return std::string(name(*v));
          } else if constexpr (std::is_same_v<V, Date>) {
            return simulator::describeDate(*v, simulator::Epoch::unixSeconds) + "  (" +
                   simulator::describeRelative(*v, now) + "; UNIX " + simulator::number(v->timeIntervalSince1970()) +
                   ")";
          } else if constexpr (std::is_same_v<V, double>) {
            return simulator::number(*v) + (*v == 1 && !key.whenOne.empty() ? " " + std::string(key.whenOne) : "");
          } else if constexpr (std::is_same_v<V, std::string>) {
            return quotedName(*v);
          } else {
            if (key.type == simulator::ApsKey::Type::contentState) return std::nullopt;
            return platform::system::jsonText(*v);
          }
        },
        key.member);
    const bool absent = std::visit([&](auto member) { return !(p.*member).has_value(); }, key.member);
    if (absent && !key.whenAbsent.empty()) value = std::string(key.whenAbsent);
    if (value) rows.add(std::string(key.name), *value);
  }
}

// What `check --json` says of one input. Its "warnings" are those reported,
// which are known once the whole run is judged (warningsJson).
Json checkJson(const LoadedInput& loaded, const simulator::Shown& shown) {
  const simulator::ActivityInput& input = loaded.input;
  const bool failed = simulator::hasErrors(shown.diagnostics);
  const simulator::StaleMark& stale = shown.staleMark;
  const std::optional<bool>& flag = shown.displayFlag;
  return Json{
      {"state", input.activity && !failed ? sys::toJson(input.activity->fields) : Json(nullptr)},
      {"displayFlag", flag && !failed ? Json(*flag) : Json(nullptr)},
      {"warnings", Json::array()},
      {"staleMark", stale.value ? Json(*stale.value) : Json(nullptr)},
      {"staleMarkReason", stale.reason},
      {"activity", failed || !shown.activity ? Json(nullptr) : Json(simulator::name(*shown.activity))},
      {"presence", failed ? Json(nullptr) : Json(shown.presence)},
      {"payload", input.payload ? toJson(*input.payload) : Json(nullptr)},
      {"models", failed ? Json::object() : simulator::modelsJson(shown)},
  };
}

Json warningsJson(const simulator::Diagnostics& reported) {
  Json warnings = Json::array();
  for (const simulator::Diagnostic& d : reported) {
    if (d.severity() == simulator::Severity::warning) warnings.push_back(d.message);
  }
  return warnings;
}

// The system fonts, loaded by the first input that is laid out: one that
// only decodes, with an error, loads none.
class LazyMeasurer {
public:
  explicit LazyMeasurer(const std::vector<std::string>& fontDirs) : fontDirs_(fontDirs) {}
  const platform::toolkit::TextMeasurer* get() {
    std::call_once(once_, [&] { measurer_ = textMeasurer("checking the layout", layoutAddressSpace, fontDirs_); });
    return measurer_.get();
  }
  // The one made, if an input was laid out.
  const platform::toolkit::TextMeasurer* made() const { return measurer_.get(); }

private:
  const std::vector<std::string>& fontDirs_;
  std::once_flag once_;
  std::shared_ptr<const platform::toolkit::TextMeasurer> measurer_;
};

// One input checked: where it was read, its findings placed in it, and what
// --json says of it. A decode error is shown without laying anything out.
struct Checked {
  LoadedInput loaded;
  simulator::Shown shown;
};
Checked checkInput(const Environment& env, const InputOptions& options, const std::string& path,
                   LazyMeasurer& measurer) {
  Checked checked{loadInputFrom(env, options, path), {}};
  const bool decodes = !simulator::hasErrors(checked.loaded.input.diagnostics);
  // Laid out as every other command lays it out, so its findings are theirs.
  checked.shown = simulator::showInput(checked.loaded.input,
                                       showOptions(checked.loaded, options, decodes ? measurer.get() : nullptr));
  locate(checked.shown.diagnostics, checked.loaded);
  return checked;
}

class CheckCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription check{"check", "decode a content state or push payload as the device would and report it"};
    addInputOptions(check, options_);
    check
        .option("--output-format", outputFormat_,
                "text (the decoded fields on standard output, findings on standard error), json (as --json), sarif "
                "(a SARIF 2.1.0 log on standard output) or github (findings as GitHub Actions annotations)")
        .oneOf({"text", "json", "sarif", "github"});
    check.option("--jobs", jobs_, "with several files, how many are checked at once (default 0: one per core)")
        .valueShownAs("N");
    check.jsonKeys = {"state",    "displayFlag", "warnings", "staleMark",   "staleMarkReason", "activity",
                      "presence", "payload",     "models",   "diagnostics", "accepted",        "fonts"};
    check.jsonFlag(json_, "; with several files, one such line per file with its \"file\", then {\"summary\": …} "
                          "(JSON Lines)");
    check.footer = "Example:\n  offer-activity check examples/offer-state.json --now 2026-12-16T15:01:00Z\n"
                   "  offer-activity check payloads/*.json --baseline offer-baseline.json --strict";
    return check;
  }

  int run(const Environment& env) override {
    if (outputFormat_ == "json") json_ = true;
    if (outputFormat_ == "sarif" || outputFormat_ == "github") {
      if (json_) throw Failure(exitUsage, "--json and --output-format " + outputFormat_ + ": one output at a time");
      options_.verdict.findingsFormat = outputFormat_;
    }
    if (options_.statePaths.size() > 1) return runMany(env);
    LazyMeasurer measurer(options_.settings.fontDirs);
    const Checked checked =
        checkInput(env, options_, options_.statePaths.empty() ? std::string() : options_.statePaths.front(), measurer);
    const LoadedInput& loaded = checked.loaded;
    const simulator::Shown& shown = checked.shown;
    const simulator::ActivityInput& input = loaded.input;
    const simulator::StaleMark& stale = shown.staleMark;
    const std::optional<bool>& flag = shown.displayFlag;
    const bool failed = simulator::hasErrors(shown.diagnostics);
    std::vector<simulator::FaceUse> faces;
    simulator::addFaces(shown, faces);
    const WatchFonts watch{drawsWatch(shown), watchTextMeasurer(options_.settings.fontDirs).get()};
    printFonts(measurer.made(), env.io.err, faces, watch);
    const Judgement judgement = judge(env, shown.diagnostics, options_.verdict, loaded.file);
    const simulator::Diagnostics& diagnostics = judgement.verdict.reported;

    if (json_) {
      Json out = checkJson(loaded, shown);
      out["warnings"] = warningsJson(diagnostics);
      addVerdictJson(out, judgement.verdict);
      out["fonts"] = fontsJson(measurer.made(), faces, watch);
      env.io.out << platform::system::jsonText(out, 2) << '\n';
      return judgement.status;
    }
    // Standard output holds the log or the annotations alone.
    if (failed || outputFormat_ == "sarif" || outputFormat_ == "github") return judgement.status;

    std::ostream& out = env.io.out;
    Rows rows;
    out << "decoded " << (input.payload ? "push payload" : "content state") << " from " << loaded.source << " ("
        << input.bytes << " bytes) at " << simulator::describeDate(loaded.now) << '\n';
    if (input.payload) addPayloadRows(*input.payload, loaded.now, rows);
    if (input.activity) {
      for (const CodedField& f : input.activity->fields) {
        switch (f.kind) {
        case CodedField::Kind::date:
          rows.add(f.key, simulator::describeDate(f.date, simulator::Epoch::referenceSeconds) + "  (" +
                              relative(f.key, f.date, loaded.now, input.activity->activeRange) + ")");
          break;
        case CodedField::Kind::string: rows.add(f.key, quotedName(f.text)); break;
        case CodedField::Kind::absent: rows.add(f.key, "absent"); break;
        }
      }
    }
    rows.add("staleMark",
             stale.value ? std::string(*stale.value ? "true" : "false") + " (" + stale.reason + ")" : stale.reason);
    if (flag) rows.add("displayFlag", *flag ? "true (the ended form is shown)" : "false (the live form is shown)");
    if (input.payload) {
      rows.add("activity", (shown.activity ? std::string(simulator::name(*shown.activity)) + ": " : std::string()) +
                               shown.presence);
    }
    rows.print(out);
    return judgement.status;
  }

private:
  // Several files: checked on `jobs` threads, their findings printed in the
  // order given, then one closing line; with --json, one JSON line per file.
  int runMany(const Environment& env) {
    const std::vector<std::string>& paths = options_.statePaths;
    if (jobs_ < 0) throw Failure(exitUsage, "--jobs: at least 1, or 0 for one per core");
    const std::size_t jobs = std::clamp<std::size_t>(
        jobs_ > 0 ? static_cast<std::size_t>(jobs_) : std::thread::hardware_concurrency(), 1, paths.size());
    struct Result {
      std::optional<std::string> file;
      simulator::Diagnostics findings;
      Json json;
      std::vector<simulator::FaceUse> faces = {};
    };
    std::vector<Result> results(paths.size());
    LazyMeasurer measurer(options_.settings.fontDirs);
    std::atomic<std::size_t> next = 0, done = 0;
    std::ostream* progress = paths.size() > 8 ? env.io.progress : nullptr;
    std::mutex progressLock;
    const auto work = [&] {
      for (std::size_t i = next++; i < paths.size(); i = next++) {
        Result& r = results[i];
        r.file = fileLabel(paths[i]);
        try {
          Checked checked = checkInput(env, options_, paths[i], measurer);
          simulator::addFaces(checked.shown, r.faces);
          r.findings = std::move(checked.shown.diagnostics);
          if (json_) r.json = checkJson(checked.loaded, checked.shown);
        } catch (const Failure& f) {
          r.findings = {unreadableFinding(*r.file, f)};
        }
        if (progress) {
          const std::lock_guard lock(progressLock);
          *progress << "\rfile " << ++done << "/" << paths.size() << std::flush;
        }
      }
    };
    if (progress) env.io.err.flush();
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 1; t < jobs; ++t)
        threads.emplace_back(work);
      work();
    }
    if (progress) *progress << "\r\033[K" << std::flush;

    std::vector<RunInput> inputs;
    for (const Result& r : results)
      inputs.push_back(RunInput{r.file, &r.findings});
    std::vector<simulator::FaceUse> faces;
    for (const Result& r : results) {
      for (const simulator::FaceUse& f : r.faces) {
        auto it = std::find_if(faces.begin(), faces.end(), [&](const auto& g) { return g.family == f.family; });
        if (it == faces.end()) faces.push_back(f);
      }
    }
    printFonts(measurer.made(), env.io.err, faces);
    const RunJudgement run = judgeRun(env, inputs, options_.verdict);
    for (std::size_t i = 0; i < results.size() && json_; ++i) {
      const simulator::Verdict& verdict = run.verdicts[i];
      Json out = results[i].json.is_null() ? Json::object() : std::move(results[i].json);
      out["file"] = *results[i].file;
      if (out.contains("warnings")) out["warnings"] = warningsJson(verdict.reported);
      addVerdictJson(out, verdict);
      out["fonts"] = fontsJson(measurer.made(), results[i].faces);
      env.io.out << platform::system::jsonText(out) << '\n';
    }
    const RunTally tally = tallyRun(inputs, run);
    printRunSummary(env, tally, run, json_);
    return tally.status;
  }

  InputOptions options_;
  bool json_ = false;
  std::string outputFormat_ = "text";
  int jobs_ = 0;
};

} // namespace

std::unique_ptr<Command> makeCheckCommand() { return std::make_unique<CheckCommand>(); }

} // namespace cli
