// `render`: lays out and draws every presentation at an instant, one file
// each and an overview sheet, with the findings of the layout.
#include "simulator/stage/render.hpp"
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/comparison.hpp"
#include "cli/options.hpp"
#include "cli/output_files.hpp"
#include "cli/terminal.hpp"
#include "comparison/image_compare.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/presentation.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/accessibility.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace cli {

namespace {

namespace ui = platform::toolkit;
using simulator::Json;

// What `render --json` says of one input, but its findings: the files
// written and what is shown at the instant drawn, as check and the preview
// say it.
Json renderJson(const std::vector<std::filesystem::path>& written, const simulator::Shown* shown,
                const simulator::Diagnostics& findings) {
  Json files = Json::array();
  for (const auto& path : written)
    files.push_back(path.string());
  Json out{{"files", files}};
  const bool refused = simulator::hasErrors(findings);
  out["activity"] = shown && shown->activity && !refused ? Json(simulator::name(*shown->activity)) : Json(nullptr);
  out["presence"] = shown && !refused ? Json(shown->presence) : Json(nullptr);
  out["staleMark"] = shown && !refused && shown->staleMark.value ? Json(*shown->staleMark.value) : Json(nullptr);
  out["alerting"] = shown && !refused && shown->alert.has_value();
  Json absent = Json::object();
  Json accessibility = Json::object();
  if (shown && !refused) {
    for (const auto& [picture, why] : shown->absent)
      absent[std::string(picture->slug)] = why;
    for (const auto& [presentation, elements] : shown->accessibility) {
      Json list = Json::array();
      for (const simulator::AccessibleElement& e : elements)
        list.push_back(simulator::toJson(e));
      accessibility[std::string(simulator::name(presentation))] = list;
    }
  }
  out["absent"] = absent;
  out["accessibility"] = accessibility;
  out["models"] = shown && !refused ? simulator::modelsJson(*shown) : Json::object();
  out["otherOutcomes"] = shown && !refused ? simulator::otherOutcomesJson(*shown) : Json::array();
  return out;
}

class RenderCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription render{"render", "lay out and draw every presentation to PNG or SVG files"};
    addInputOptions(render, options_.input);
    render
        .option("--built-at", options_.builtAt,
                "when the builders ran: decides the display flag and the timer's box (default: --now)")
        .valueShownAs("T");
    render
        .option(
            "--layout-direction", options_.input.settings.layoutDirection,
            "the phone's interface direction: rtl mirrors every presentation, as a phone set to Arabic or Hebrew does")
        .oneOf(simulator::choiceValues(simulator::settingRow("layoutDirection")))
        .showDefault("ltr");
    render
        .option("--scale", options_.scale,
                "PNG pixels per point; 3 by default, as the phones with a Dynamic Island draw")
        .oneOf({1, 2, 3})
        .showDefault();
    render.option("--format", options_.format, "png or svg").oneOf({"png", "svg"}).showDefault();
    std::vector<std::string> presentations{"all"};
    for (const simulator::PictureInfo& picture : simulator::pictureTable())
      presentations.emplace_back(picture.slug);
    render
        .option("--presentation", options_.input.settings.presentation,
                "all (the five presentations), one of them (lock-screen, expanded, compact, minimal) or one surface")
        .oneOf(presentations)
        .showDefault();
    render.flag(
        "--context", options_.context,
        "also draw each picture in its place on the device (NAME-in-context.png): wallpaper, clock, status bar");
    render.flag(
        "--guides", options_.guides,
        "draw over every picture, in magenta, what no device shows: the camera, the regions and margins content "
        "is laid out in, and where the keyline runs");
    render.flag("--no-marks", options_.noMarks,
                "draw the pictures without the amber marks that say where a picture is a model or a measurement "
                "the stand-in font decided within its margin (to compare with a device's screenshot)");
    render
        .option("--out", options_.outDir, "the folder to write into; with several files, a folder NAME in it for each")
        .valueShownAs("DIR")
        .showDefault();
    render.jsonKeys = {"files",         "activity", "presence",      "staleMark",   "alerting", "absent",
                       "accessibility", "models",   "otherOutcomes", "diagnostics", "accepted", "fonts"};
    render.jsonKeysWith = {{"comparisons", "--compare"}};
    render.jsonFlag(options_.json);
    render
        .option(
            "--compare", options_.compare,
            "compare each PNG drawn with the file of its name in DIR (DIR/NAME with several files); a failing pair's "
            "diff goes in diff/ under --out")
        .valueShownAs("DIR");
    addToleranceOptions(render, options_.tolerance);
    render.footer = "Example:\n  offer-activity render examples/offer-state.json --now 2026-12-16T15:05:00Z --out out";
    return render;
  }

  int run(const Environment& env) override {
    if (options_.compare && options_.format != "png")
      throw Failure(exitUsage, "--compare: only PNG pictures are compared");
    // Each instant is checked under its own name; each defaults to the other.
    const simulator::Instants instants =
        simulator::instantsOf(instantOption("--now", options_.input.now, env.today),
                              instantOption("--built-at", options_.builtAt, env.today), env.today);
    if (options_.input.statePaths.size() > 1) return runMany(env, instants);
    const LoadedInput loaded = loadInput(env, options_.input, instants.built());
    const std::shared_ptr<const ui::TextMeasurer> measurer =
        textMeasurer("drawing", drawingAddressSpace, options_.input.settings.fontDirs);
    simulator::Shown shown = showLoaded(loaded, instants, measurer.get());
    measurer_ = measurer.get();
    simulator::addFaces(shown, faces_);
    watch_ = WatchFonts{drawsWatch(shown), watchTextMeasurer(options_.input.settings.fontDirs).get()};
    printFonts(measurer_, env.io.err, faces_, watch_);
    // The findings are printed before anything is written, so a failure to
    // write never loses them.
    const Judgement judgement = judge(env, shown.diagnostics, options_.input.verdict, loaded.file);
    shown_ = &shown;
    if (simulator::hasErrors(shown.diagnostics)) return report(env, judgement, {});
    const std::vector<std::filesystem::path> written = shown.artifacts.empty()
                                                           ? std::vector<std::filesystem::path>{}
                                                           : writeArtifacts(options_.outDir, shown.artifacts);
    if (!options_.compare) return report(env, judgement, written);
    const std::vector<ComparedPair> pairs = compared(shown, *options_.compare, options_.outDir);
    return report(env, judgement, written, &pairs);
  }

private:
  simulator::Shown showLoaded(const LoadedInput& loaded, const simulator::Instants& instants,
                              const ui::TextMeasurer* measurer) const {
    simulator::ShowOptions show = showOptions(loaded, options_.input, measurer, instants);
    show.draw =
        simulator::PictureRequest{.format = options_.format == "svg" ? ui::ImageFormat::svg : ui::ImageFormat::png,
                                  .scale = static_cast<double>(options_.scale),
                                  .overview = true,
                                  .context = options_.context,
                                  .guides = options_.guides,
                                  .marks = !options_.noMarks};
    simulator::Shown shown = simulator::showInput(loaded.input, show);
    locate(shown.diagnostics, loaded);
    return shown;
  }

  // The pictures drawn against the goldens in `goldens`, the diffs under `out`.
  std::vector<ComparedPair> compared(const simulator::Shown& shown, const std::filesystem::path& goldens,
                                     const std::filesystem::path& out) const {
    // Only a picture of every presentation accounts for the whole folder; a
    // sheet of some of them is no picture the goldens hold.
    const bool whole = options_.input.settings.presentation == "all" &&
                       options_.input.settings.surfaces.surfaces.empty() && !options_.context &&
                       shown.stages.size() == simulator::allPictures().size();
    std::vector<simulator::Artifact> artifacts;
    for (const simulator::Artifact& a : shown.artifacts) {
      if (a.picture || whole) artifacts.push_back(a);
    }
    // Nothing drawn (an end push that keeps the last content, a dismissed
    // activity) matches a golden folder never made for it: the golden loop
    // that renders into the goldens writes none, and git keeps no empty one.
    // Goldens for a picture no longer drawn at all are each missing.
    std::error_code absent;
    if (artifacts.empty() && !std::filesystem::exists(goldens, absent) && !absent) return {};
    if (artifacts.empty())
      return compareWithFolder(artifacts, goldens, true, ComparisonOptions{options_.tolerance, out / "diff"});
    // Diffs go in a folder of their own, so that a later compare of the
    // goldens with --out meets only the pictures drawn.
    return compareWithFolder(artifacts, goldens, whole, ComparisonOptions{options_.tolerance, out / "diff"});
  }

  // Several files, one after the other (a file's pictures are what a run
  // holds at once): each file's pictures under --out/NAME, compared with
  // --compare/NAME; the findings judged as one run, printed in the order
  // given, then one closing line; with --json one JSON line per file.
  int runMany(const Environment& env, const simulator::Instants& instants) {
    const std::vector<std::string>& paths = options_.input.statePaths;
    const std::vector<std::string> names = folderNames(paths);
    struct Result {
      std::optional<std::string> file;
      simulator::Diagnostics findings;
      Json json;
      std::optional<std::vector<ComparedPair>> pairs;
      std::vector<simulator::FaceUse> faces = {};
    };
    std::vector<Result> results;
    std::shared_ptr<const ui::TextMeasurer> measurer;
    const auto inputsOf = [&] {
      std::vector<RunInput> inputs;
      for (const Result& r : results)
        inputs.push_back(RunInput{r.file, &r.findings});
      return inputs;
    };
    // Which fonts measured, and every face that drew, once the files are drawn.
    const auto judged = [&] {
      printFonts(measurer.get(), env.io.err, faces_);
      return judgeRun(env, inputsOf(), options_.input.verdict);
    };
    try {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        Result& r = results.emplace_back(Result{fileLabel(paths[i]), {}, {}, {}});
        std::optional<LoadedInput> loaded;
        try {
          loaded = loadInputFrom(env, options_.input, paths[i], instants.built());
        } catch (const Failure& f) {
          r.findings = {unreadableFinding(*r.file, f)};
          continue;
        }
        if (!measurer) measurer = textMeasurer("drawing", drawingAddressSpace, options_.input.settings.fontDirs);
        const simulator::Shown shown = showLoaded(*loaded, instants, measurer.get());
        std::vector<simulator::FaceUse> faces;
        simulator::addFaces(shown, faces);
        r.faces = faces;
        simulator::addFaces(shown, faces_);
        r.findings = shown.diagnostics;
        const std::filesystem::path out = std::filesystem::path(options_.outDir) / names[i];
        std::vector<std::filesystem::path> written;
        if (!simulator::hasErrors(shown.diagnostics) && !shown.artifacts.empty())
          written = writeArtifacts(out, shown.artifacts);
        if (options_.compare && !simulator::hasErrors(shown.diagnostics))
          r.pairs = compared(shown, std::filesystem::path(*options_.compare) / names[i], out);
        r.json = renderJson(written, &shown, shown.diagnostics);
        for (const auto& path : written) {
          if (!options_.json) env.io.out << shownName(path.string()) << '\n';
        }
      }
    } catch (const Failure&) {
      // A picture that cannot be written ends the run; what was found is still said.
      (void)judged();
      throw;
    }
    const RunJudgement run = judged();
    RunTally tally = tallyRun(inputsOf(), run);
    for (std::size_t i = 0; i < results.size(); ++i) {
      Result& r = results[i];
      if (r.pairs) {
        if (options_.json) {
          printFailures(*r.pairs, env.io.err);
        } else {
          printComparisons(*r.pairs, env.io.out, env.io.err);
        }
        if (tally.status == exitOK && !allHold(*r.pairs)) tally.status = exitFindings;
      }
      if (!options_.json) continue;
      Json out = r.json.is_null() ? Json::object() : std::move(r.json);
      out["file"] = *r.file;
      addVerdictJson(out, run.verdicts[i]);
      out["fonts"] = fontsJson(measurer.get(), r.faces);
      if (r.pairs) out["comparisons"] = toJson(*r.pairs);
      env.io.out << platform::system::jsonText(out) << '\n';
    }
    printRunSummary(env, tally, run, options_.json);
    return tally.status;
  }

  int report(const Environment& env, const Judgement& judgement, const std::vector<std::filesystem::path>& written,
             const std::vector<ComparedPair>* pairs = nullptr) {
    if (options_.json) {
      Json files = Json::array();
      for (const auto& path : written)
        files.push_back(path.string());
      Json out = renderJson(written, shown_, judgement.verdict.reported);
      addVerdictJson(out, judgement.verdict);
      out["fonts"] = fontsJson(measurer_, faces_, watch_);
      if (pairs) out["comparisons"] = toJson(*pairs);
      env.io.out << platform::system::jsonText(out, 2) << '\n';
    } else {
      for (const auto& path : written)
        env.io.out << shownName(path.string()) << '\n';
      // Silence would read as a picture lost; say why there is none.
      if (written.empty() && shown_ && !simulator::hasErrors(judgement.verdict.reported)) {
        env.io.err << "note: nothing drawn at " << simulator::describeDate(shown_->at) << ": " << shown_->presence
                   << '\n';
      }
    }
    if (pairs) options_.json ? printFailures(*pairs, env.io.err) : printComparisons(*pairs, env.io.out, env.io.err);
    return judgement.status == exitOK && pairs && !allHold(*pairs) ? exitFindings : judgement.status;
  }

  const simulator::Shown* shown_ = nullptr;
  const ui::TextMeasurer* measurer_ = nullptr;
  // Every face that drew a text of the pictures shown.
  std::vector<simulator::FaceUse> faces_;
  WatchFonts watch_;
  struct Options {
    InputOptions input; // input.now is the instant drawn
    std::optional<std::string> builtAt;
    int scale = 3;
    std::string format = "png";
    std::string outDir = "out";
    bool json = false;
    bool context = false;
    bool guides = false;
    bool noMarks = false;
    std::optional<std::string> compare;
    comparison::ImageTolerance tolerance;
  } options_;
};

} // namespace

std::unique_ptr<Command> makeRenderCommand() { return std::make_unique<RenderCommand>(); }

} // namespace cli
