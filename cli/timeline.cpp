// `timeline`: plays a scenario out as the device would, prints every event
// and what it did, and shows every presentation at the chosen instants.
#include "simulator/life/timeline.hpp"
#include "cli/common.hpp"
#include "cli/comparison.hpp"
#include "cli/output_files.hpp"
#include "cli/terminal.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/locate.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/rules.hpp"

#include "cli/command.hpp"
#include "cli/options.hpp"
#include "comparison/image_compare.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/raster.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/presentation.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/timeline_render.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace cli {

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using simulator::Json;

std::string textsOf(const std::optional<simulator::PresentationContent>& content) {
  if (!content) return "not shown";
  std::string out;
  for (const std::string& t : content->texts)
    out += (out.empty() ? "" : " · ") + platform::system::jsonText(Json(t));
  if (content->progress) out += " · bar " + simulator::percent(*content->progress);
  return out;
}

// The largest step, in whole seconds where it can be, that keeps a span
// within `frames` frames.
std::string largestStep(double span, std::size_t frames) {
  const double step = frames > 1 ? span / static_cast<double>(frames - 1) : span;
  const double seconds = step >= 1 ? std::ceil(step) : std::ceil(step * 1000) / 1000;
  return simulator::describeDuration(seconds);
}

class TimelineCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription timeline{"timeline", "play a scenario out and show what every presentation shows over time"};
    timeline
        .positional("SCENARIO", paths_,
                    "scenario file (JSON; - for standard input): docs/scenarios.md; with several, each is played "
                    "in turn, its files under --out/NAME")
        .mustBeGiven();
    timeline
        .option("--at", at_,
                "an instant to show (repeatable; default: each event, around the end of the offer and the dismissal)")
        .valueShownAs("T");
    timeline.option("--every", every_, "also show a frame every DURATION (15m, 1h, 30s)").valueShownAs("DURATION");
    timeline.option("--from", from_, "the first instant shown (default: the start)").valueShownAs("T");
    timeline.option("--to", to_, "the last instant shown (default: the last event)").valueShownAs("T");
    timeline.option("--device", settings_.device, "the phone whose budgets apply: " + simulator::deviceProfileNames())
        .valueShownAs("NAME")
        .offers(simulator::deviceProfileSlugs())
        .showDefault(simulator::defaultDeviceProfile().name);
    timeline
        .option("--layout-direction", settings_.layoutDirection,
                "the phone's interface direction, over the scenario's layoutDirection: rtl mirrors every presentation")
        .oneOf(simulator::choiceValues(simulator::settingRow("layoutDirection")))
        .showDefault("the scenario's, else ltr");
    timeline
        .option("--scale", scale_,
                "PNG pixels per point; 2 by default, so a sheet of many frames stays small (render draws at 3)")
        .oneOf({1, 2, 3})
        .showDefault();
    timeline.option("--format", format_, "png or svg").oneOf({"png", "svg"}).showDefault();
    timeline.option("--out", out_, "write a contact sheet and one file per frame and presentation into this folder")
        .valueShownAs("DIR");
    timeline.jsonKeys = {"events", "frames", "diagnostics", "accepted", "fonts"};
    timeline.jsonKeysWith = {{"comparisons", "--compare"}};
    timeline.jsonFlag(json_);
    timeline
        .option("--compare", compare_,
                "compare the contact sheet and every frame's PNG with the files in DIR, which must hold exactly those; "
                "a failing pair's diff goes into --out")
        .valueShownAs("DIR");
    timeline
        .option("--jobs", jobs_,
                "how many pages of the sheet are drawn and encoded at once, beside the frames being laid out "
                "(default 0: one per core); the files are the same however many")
        .valueShownAs("N");
    addToleranceOptions(timeline, tolerance_);
    addSurfaceOptions(timeline, settings_.surfaces);
    addFontDirOption(timeline, settings_.fontDirs);
    addVerdictOptions(timeline, verdict_);
    timeline.footer =
        "Example:\n  offer-activity timeline examples/scenario-ends-cleanly.json --every 30m --out timeline";
    return timeline;
  }

  int run(const Environment& env) override {
    if (compare_ && format_ != "png") throw Failure(exitUsage, "--compare: only PNG pictures are compared");
    if (jobs_ < 0) throw Failure(exitUsage, "--jobs: at least 1, or 0 for one per core");
    const Asked asked = instantsAsked(env);
    if (env.widgets.empty()) throw Failure(exitSoftware, "the bundle has no widget");
    // Under a memory limit (ulimit -v) pages are drawn one at a time unless
    // asked: each page drawn at once is another page's pixels and a thread.
    jobs_ = jobs_ > 0             ? jobs_
            : addressSpaceLimit() ? 1
                                  : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Each page drawn at once keeps its pixels' block for the next page, so
    // no page maps and faults its memory afresh.
    if (jobs_ > 1 && (out_ || compare_))
      ui::keepPixelsForLater(static_cast<std::size_t>(jobs_) * static_cast<std::size_t>(ui::maxPicturePixels) * 4 +
                             (std::size_t{16} << 20));
    if (paths_.size() > 1) return runMany(env, asked);

    const std::string& path = paths_.front();
    Played played;
    try {
      play(env, path, out_, compare_, asked, played);
    } catch (const Failure&) {
      // A file that cannot be written ends the run; what was found is still said.
      if (played.timeline) (void)judge(env, played.findings, verdict_, fileLabel(path));
      throw;
    }
    printFonts(measurer_.get(), env.io.err, played.faces,
               WatchFonts{played.watch, watchTextMeasurer(settings_.fontDirs).get()});
    const Judgement judgement = judge(env, played.findings, verdict_, fileLabel(path));
    if (!played.timeline) return fail(env, judgement);
    report(env, played, judgement.verdict, true);
    return judgement.status == exitOK && played.pairs && !allHold(*played.pairs) ? exitFindings : judgement.status;
  }

private:
  // The instants the command line asks for, each read under its own option.
  struct Asked {
    std::vector<sys::Date> picked;
    std::optional<sys::Date> from, to;
    std::optional<double> step;
  };
  // One scenario played out: what it did, what was shown and written, and
  // its findings placed in its file. No timeline when it could not be read.
  struct Played {
    std::optional<std::string> file;
    std::optional<simulator::Timeline> timeline;
    std::vector<simulator::Shown> frames;
    std::vector<std::filesystem::path> written;
    std::optional<std::vector<ComparedPair>> pairs;
    simulator::Diagnostics findings;
    // Every face that drew a text of the frames shown, and whether a watch was drawn.
    std::vector<simulator::FaceUse> faces;
    bool watch = false;
  };

  // Plays `path` into `played`, its frames drawn into `out` and compared
  // with `compare` when given. A Failure (a file that cannot be read or
  // written) leaves in `played` what was found before it.
  void play(const Environment& env, const std::string& path, const std::optional<std::filesystem::path>& out,
            const std::optional<std::filesystem::path>& compare, const Asked& asked, Played& played) {
    const simulator::Settings settings = settingsOf(settings_);
    const simulator::DeviceProfile& device = settings.device;
    const platform::host::AnyWidget& widget = env.widgets.front();
    played.file = fileLabel(path);
    std::string source;
    // A recording of a long session is a long scenario: read up to what push-service writes.
    const std::string bytes = readLimited(path, env.io.in, simulator::rules::scenarioLimit, source);
    simulator::ScenarioReading reading = simulator::readScenarioText(bytes, env.today, widget);
    simulator::Diagnostics diagnostics = reading.diagnostics;
    const auto located = [&](simulator::Diagnostics findings) {
      simulator::locate(findings, *played.file, bytes);
      return findings;
    };
    if (!reading.scenario) {
      played.findings = located(diagnostics);
      return;
    }

    const simulator::LifecycleContext context = simulator::lifecycleContext(
        reading.scenario->systemVersion.value_or(sys::SystemVersion::defaultVersion), device);
    const simulator::Timeline& timeline = played.timeline.emplace(simulator::runTimeline(*reading.scenario, context));
    diagnostics.insert(diagnostics.end(), timeline.diagnostics.begin(), timeline.diagnostics.end());
    played.findings = located(diagnostics);

    const std::set<double> instants = instantsShown(timeline, asked.picked, asked.from, asked.to, asked.step);

    if (!measurer_) measurer_ = textMeasurer("drawing", drawingAddressSpace, settings_.fontDirs);
    // Frames are drawn at their own instants; the settings are the command
    // line's, the scenario's own where it gives none.
    simulator::ShowOptions show = simulator::showOptions(
        settings, simulator::instantsOf(std::nullopt, std::nullopt, timeline.first), measurer_.get(), widget,
        {.systemVersion = reading.scenario->systemVersion,
         .layoutDirection = reading.scenario->layoutDirection,
         .languages = reading.scenario->languages});
    show.watchMeasurer = watchTextMeasurer(settings_.fontDirs).get();
    simulator::StageSettings stageSettings = simulator::stageSettingsOf(show);
    stageSettings.device = device;
    stageSettings.instant = {};
    simulator::BuiltViews views;
    // Frames that show the same picture as one before take it as it was.
    simulator::PictureMemo memo;
    show.memo = &memo;

    // Each frame's pictures are drawn, written and compared as the frame is
    // made, and only what it shows is kept for the summary: a long timeline
    // takes no more memory than a page of the contact sheet.
    std::optional<FolderComparison> comparison;
    if (compare)
      comparison.emplace(*compare, ComparisonOptions{tolerance_, out ? std::optional(*out / "diff") : std::nullopt});
    if (out) prepareOutputFolder(*out);
    std::optional<simulator::TimelineDrawer> drawer;
    if (out || compare) {
      drawer.emplace(
          simulator::TimelineRenderOptions{.format = format_ == "svg" ? ui::ImageFormat::svg : ui::ImageFormat::png,
                                           .scale = static_cast<double>(scale_),
                                           .columns = show.pictures,
                                           .jobs = static_cast<unsigned>(jobs_)},
          stageSettings, [&](simulator::Artifact artifact) {
            if (out) played.written.push_back(writeArtifact(*out, artifact));
            if (comparison) comparison->add(artifact);
          });
    }
    const simulator::Acceptance acceptance = acceptanceOf(env, verdict_);
    // Every frame's layout counts, each finding once with the instants it covers.
    simulator::FindingsOverTime layout;
    auto allFindings = [&] {
      simulator::Diagnostics all = diagnostics;
      const simulator::Diagnostics merged = layout.merged();
      all.insert(all.end(), merged.begin(), merged.end());
      return located(std::move(all));
    };
    std::ostream* progress = instants.size() > 8 ? env.io.progress : nullptr;
    const std::string named = paths_.size() > 1 ? shownName(*played.file) + ": " : std::string();
    if (progress) env.io.err.flush();
    std::vector<simulator::Shown>& frames = played.frames;
    // By the stage marked, kept alive with it.
    std::map<const simulator::Stage*,
             std::pair<std::shared_ptr<const simulator::Stage>, std::shared_ptr<const simulator::Stage>>>
        markedStages;
    try {
      for (double s : instants) {
        show.at = sys::Date(s);
        simulator::Shown frame = simulator::showFrame(timeline, show, views);
        layout.add(frame.at, frame.diagnostics);
        if (drawer) {
          // Marked as the verdict says: a warning accepted does not mark a row.
          simulator::Diagnostics marked = frame.diagnostics;
          const simulator::Diagnostics covering = simulator::coveringAt(timeline.diagnostics, frame.at);
          marked.insert(marked.end(), covering.begin(), covering.end());
          simulator::SheetRow row = simulator::sheetRowOf(frame, simulator::judge(marked, acceptance).reported);
          // Each picture with its model marks: one marked copy per stage, so a
          // frame that shows the same stage as one before still shares its file.
          for (auto& [picture, stage] : row.stages) {
            auto& copy = markedStages[stage.get()];
            if (!copy.second)
              copy = {stage,
                      std::make_shared<const simulator::Stage>(simulator::withModelMarks(*stage, stageSettings))};
            stage = copy.second;
          }
          const auto ignored = simulator::ignoredPushes(
              timeline, frames.empty() ? std::nullopt : std::optional(frames.back().at), frame.at);
          row.label.insert(row.label.end(), ignored.begin(), ignored.end());
          drawer->add(row);
        }
        simulator::addFaces(frame, played.faces);
        played.watch = played.watch || drawsWatch(frame);
        frame.stages.clear();
        frames.push_back(std::move(frame));
        if (progress) *progress << "\r" << named << "frame " << frames.size() << "/" << instants.size() << std::flush;
      }
      if (drawer) drawer->finish();
    } catch (const Failure&) {
      if (progress) *progress << "\r\033[K" << std::flush;
      played.findings = allFindings();
      throw;
    }
    if (progress) *progress << "\r\033[K" << std::flush;
    played.findings = allFindings();
    if (comparison) played.pairs = comparison->finish(true);
  }

  // Several scenarios, one after the other, each drawing its pages on every
  // core: each one's files under --out/NAME, compared with --compare/NAME;
  // the findings judged as one run, printed in the order given, then one
  // closing line; with --json one JSON line per scenario.
  int runMany(const Environment& env, const Asked& asked) {
    const std::vector<std::string> names = folderNames(paths_);
    std::vector<Played> played;
    const auto inputsOf = [&] {
      std::vector<RunInput> inputs;
      for (const Played& p : played)
        inputs.push_back(RunInput{p.file, &p.findings});
      return inputs;
    };
    const auto judged = [&] {
      std::vector<simulator::FaceUse> faces;
      for (const Played& p : played) {
        for (const simulator::FaceUse& f : p.faces) {
          if (std::none_of(faces.begin(), faces.end(), [&](const auto& g) { return g.family == f.family; }))
            faces.push_back(f);
        }
      }
      printFonts(measurer_.get(), env.io.err, faces);
      return judgeRun(env, inputsOf(), verdict_);
    };
    const auto under = [&](const std::optional<std::string>& dir, std::size_t i) {
      return dir ? std::optional(std::filesystem::path(*dir) / names[i]) : std::nullopt;
    };
    try {
      for (std::size_t i = 0; i < paths_.size(); ++i) {
        Played& p = played.emplace_back();
        try {
          play(env, paths_[i], under(out_, i), under(compare_, i), asked, p);
        } catch (const Failure& f) {
          // A file that cannot be read is a finding of the run; one that
          // cannot be written ends it.
          if (p.timeline || !p.findings.empty()) throw;
          p.file = fileLabel(paths_[i]);
          p.findings = {unreadableFinding(*p.file, f)};
        }
      }
    } catch (const Failure&) {
      (void)judged();
      throw;
    }
    const RunJudgement run = judged();
    RunTally tally = tallyRun(inputsOf(), run);
    for (std::size_t i = 0; i < played.size(); ++i) {
      const Played& p = played[i];
      if (p.pairs && tally.status == exitOK && !allHold(*p.pairs)) tally.status = exitFindings;
      if (json_) {
        Json out = p.timeline ? reportJson(env, p, run.verdicts[i]) : Json::object();
        Json named{{"file", *p.file}};
        named.update(out);
        out = std::move(named);
        if (!p.timeline) addVerdictJson(out, run.verdicts[i]);
        env.io.out << platform::system::jsonText(out) << '\n';
      } else if (p.timeline) {
        env.io.out << shownName(*p.file) << ":\n";
        report(env, p, run.verdicts[i], false);
      }
    }
    printRunSummary(env, tally, run, json_);
    return tally.status;
  }

  // The events, the frames and what was written or compared, as --json gives them.
  Json reportJson(const Environment& env, const Played& played, const simulator::Verdict& verdict) const {
    Json events = Json::array(), frameList = Json::array();
    for (const auto& e : played.timeline->events)
      events.push_back(simulator::toJson(e));
    for (const auto& f : played.frames)
      frameList.push_back(simulator::toJson(f));
    Json out{{"events", events}, {"frames", frameList}};
    addVerdictJson(out, verdict);
    out["fonts"] =
        fontsJson(measurer_.get(), played.faces, WatchFonts{played.watch, watchTextMeasurer(settings_.fontDirs).get()});
    if (played.pairs) {
      out["comparisons"] = toJson(*played.pairs);
      printFailures(*played.pairs, env.io.err);
    }
    return out;
  }

  // The events, the frames and what was written or compared: as JSON
  // (`pretty` for a document of its own), or as lines for a person.
  void report(const Environment& env, const Played& played, const simulator::Verdict& verdict, bool pretty) const {
    if (json_) {
      env.io.out << platform::system::jsonText(reportJson(env, played, verdict), pretty ? 2 : -1) << '\n';
      return;
    }
    std::ostream& out = env.io.out;
    out << "events:\n";
    for (const auto& e : played.timeline->events) {
      out << "  " << simulator::describeDate(e.at) << "  " << e.what << ": " << (e.applied ? "applied" : "ignored")
          << (e.reason.empty() ? "" : " (" + e.reason + ")") << (e.rebuilt ? "; views rebuilt" : "");
      // A push that alerts lights the screen and plays its sound: the log says so.
      if (const auto* push = std::get_if<simulator::event::Push>(&e.event)) {
        if (const auto alert = simulator::alertOf(push->payload, e.at)) {
          out << "; " << (e.applied ? "alert shown: " : "its alert is not shown: ")
              << simulator::quoteText(alert->title) << " · " << simulator::quoteText(alert->body);
        }
      }
      out << '\n';
    }
    out << "frames:\n";
    for (const auto& f : played.frames) {
      out << "  " << simulator::describeDate(f.at) << "  "
          << (f.activity ? std::string(simulator::name(*f.activity)) : std::string("not started"));
      if (f.builtAt) out << ", built " << simulator::describeDate(*f.builtAt);
      out << '\n';
      for (const auto& [p, content] : f.presentations) {
        if (content || p == simulator::Presentation::lockScreen)
          out << "    " << simulator::label(p) << ": " << textsOf(content) << '\n';
      }
    }
    for (const auto& path : played.written)
      out << shownName(path.string()) << '\n';
    if (played.pairs) printComparisons(*played.pairs, out, env.io.err);
  }

  static constexpr std::size_t maxFrames = 2000;
  // Frames are named, and their instants printed, to the millisecond.
  static constexpr double finestStep = 0.001;

  Asked instantsAsked(const Environment& env) const {
    Asked asked;
    if (every_) {
      asked.step = simulator::parseDuration(*every_);
      if (!asked.step) throw Failure(exitUsage, "--every: \"" + *every_ + "\" is not a span such as 15m, 1h or 30s");
    }
    for (const std::string& t : at_)
      asked.picked.push_back(instantOption("--at", t, env.today));
    asked.from = instantOption("--from", from_, env.today);
    asked.to = instantOption("--to", to_, env.today);
    return asked;
  }

  // The instants shown: those asked for, else the defaults; and every step
  // between the bounds. Refused up front, never cut short, when there would
  // be more than a timeline draws, or when a step would not move the clock
  // as the file names tell it.
  std::set<double> instantsShown(const simulator::Timeline& timeline, const std::vector<sys::Date>& picked,
                                 std::optional<sys::Date> from, std::optional<sys::Date> to,
                                 std::optional<double> step) const {
    const sys::Date first = from.value_or(timeline.first), last = to.value_or(timeline.last);
    std::set<double> instants;
    for (sys::Date d : picked.empty() ? simulator::defaultInstants(timeline) : picked) {
      if (!picked.empty() || (d >= first && d <= last)) instants.insert(d.timeIntervalSinceReferenceDate());
    }
    if (step) {
      if (*step < finestStep) {
        throw Failure(exitUsage,
                      "--every: \"" + *every_ + "\" is finer than the millisecond that frames are named and shown to");
      }
      // Far from 2001 a double's seconds are coarser than a small step.
      if (!(first.addingTimeInterval(*step) > first) || !(last.addingTimeInterval(*step) > last)) {
        throw Failure(exitUsage, "--every: \"" + *every_ + "\" does not move the clock at " +
                                     simulator::describeDate(last) + ", whose instants are coarser than that");
      }
      if (last >= first) {
        const double span = last.timeIntervalSince(first);
        const double steps = std::floor(span / *step) + 1;
        if (steps + static_cast<double>(instants.size()) > static_cast<double>(maxFrames)) {
          const std::size_t room = maxFrames > instants.size() ? maxFrames - instants.size() : 1;
          throw Failure(exitUsage, "--every " + *every_ + " from " + simulator::describeDate(first) + " to " +
                                       simulator::describeDate(last) + " asks for " + simulator::number(steps) +
                                       " frames besides the others, and a timeline draws at most " +
                                       std::to_string(maxFrames) + "; the finest step that fits is " +
                                       largestStep(span, room) + " (or narrow --from and --to)");
        }
        for (double i = 0; i < steps; ++i) {
          instants.insert(first.addingTimeInterval(i * *step).timeIntervalSinceReferenceDate());
        }
      }
    }
    if (instants.size() > maxFrames) {
      // Without --at or --every the frames are the scenario's own events: too
      // many of them is the data's doing, not the command line's.
      if (picked.empty() && !step) {
        throw Failure(exitDataError, "the scenario has " + std::to_string(instants.size()) +
                                         " instants to show, and a timeline draws at most " +
                                         std::to_string(maxFrames) + " frames; pick some with --at, or --every");
      }
      throw Failure(exitUsage, std::to_string(instants.size()) + " frames asked for, and a timeline draws at most " +
                                   std::to_string(maxFrames));
    }
    // Two instants within a millisecond would share a file name and a printed instant.
    std::string previous;
    for (double s : instants) {
      std::string stamp = simulator::instantStamp(sys::Date(s));
      if (stamp == previous) {
        throw Failure(exitUsage, "two frames asked for lie within a millisecond of " +
                                     simulator::describeDate(sys::Date(s)) +
                                     ": frames are named and shown to the millisecond");
      }
      previous = std::move(stamp);
    }
    return instants;
  }

  int fail(const Environment& env, const Judgement& judgement) {
    if (json_) {
      Json out{{"events", Json::array()}, {"frames", Json::array()}};
      addVerdictJson(out, judgement.verdict);
      env.io.out << platform::system::jsonText(out, 2) << '\n';
    }
    return exitDataError;
  }

  std::vector<std::string> paths_;
  std::vector<std::string> at_;
  std::optional<std::string> every_, from_, to_, out_, compare_;
  comparison::ImageTolerance tolerance_;
  SettingOptions settings_;
  int scale_ = 2;
  int jobs_ = 0;
  std::string format_ = "png";
  bool json_ = false;
  VerdictOptions verdict_;
  std::shared_ptr<const ui::TextMeasurer> measurer_;
};

} // namespace

std::unique_ptr<Command> makeTimelineCommand() { return std::make_unique<TimelineCommand>(); }

} // namespace cli
