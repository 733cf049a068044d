// `timeline`: plays a scenario out as the device would, prints every event
// and what it did, and shows every presentation at the chosen instants.
#include "cli/common.hpp"
#include "cli/comparison.hpp"
#include "cli/output_files.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/describe.hpp"
#include "simulator/instant.hpp"
#include "simulator/scenario.hpp"
#include "simulator/timeline.hpp"
#include "simulator/timeline_render.hpp"

#include <ostream>
#include <set>
#include <unistd.h>

namespace cli {

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using simulator::Json;

std::string textsOf(const std::optional<simulator::PresentationContent>& content) {
  if (!content) return "not shown";
  std::string out;
  for (const std::string& t : content->texts) out += (out.empty() ? "" : " · ") + Json(t).dump();
  if (content->progress) out += " · bar " + simulator::percent(*content->progress);
  return out;
}

class TimelineCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription timeline{"timeline", "play a scenario out and show what every presentation shows over time"};
    timeline.positional("SCENARIO", path_, "scenario file (JSON; - for standard input): docs/scenarios.md").mustBeGiven();
    timeline.option("--at", at_, "an instant to show (repeatable; default: each event, around endsAt and the dismissal)");
    timeline.option("--every", every_, "also show a frame every DURATION (15m, 1h, 30s)");
    timeline.option("--from", from_, "the first instant shown (default: the start)");
    timeline.option("--to", to_, "the last instant shown (default: the last event)");
    timeline.option("--device", device_, "the phone whose budgets apply: " + simulator::deviceProfileNames())
        .showDefault(simulator::defaultDeviceProfile().name);
    timeline.option("--scale", scale_, "PNG pixels per point").oneOf({1, 2, 3}).showDefault();
    timeline.option("--format", format_, "png or svg").oneOf({"png", "svg"}).showDefault();
    timeline.option("--out", out_, "write a contact sheet and one file per frame and presentation into this folder");
    timeline.flag("--json", json_, "print {\"events\", \"frames\", \"diagnostics\"} as JSON, and \"comparisons\" with --compare");
    timeline.option("--compare", compare_,
                    "compare the contact sheet and every frame's PNG with the files in DIR, which must hold exactly those; "
                    "a failing pair's diff goes into --out")
        .valueShownAs("DIR");
    addToleranceOptions(timeline, tolerance_);
    timeline.flag("--strict", strict_, "exit 1 when there is any warning (notes never count), for CI");
    timeline.footer = "Example:\n  offer-activity timeline examples/scenario-ends-cleanly.json --every 30m --out timeline";
    return timeline;
  }

  int run(const Environment& env) override {
    const simulator::DeviceProfile device = deviceOption(device_);
    if (compare_ && format_ != "png") throw Failure(exitUsage, "--compare: only PNG pictures are compared");
    std::optional<double> step;
    if (every_) {
      step = simulator::parseDuration(*every_);
      if (!step) throw Failure(exitUsage, "--every: \"" + *every_ + "\" is not a span such as 15m, 1h or 30s");
    }
    std::vector<sys::Date> picked;
    for (const std::string& t : at_) picked.push_back(instantOption("--at", t, env.today));
    const auto from = instantOption("--from", from_, env.today);
    const auto to = instantOption("--to", to_, env.today);

    if (env.widgets.empty()) throw Failure(exitSoftware, "the bundle has no widget");
    const platform::host::AnyWidget& widget = env.widgets.front();
    std::string source;
    const std::string bytes = readLimited(path_, env.io.in, sys::JSONDecoder::defaultMaxInputBytes, source);
    simulator::ScenarioReading reading = simulator::readScenarioText(bytes, env.today, widget.attributesType);
    simulator::Diagnostics diagnostics = reading.diagnostics;
    if (!reading.scenario) return fail(env, diagnostics);

    const simulator::LifecycleContext context{&widget, reading.scenario->systemVersion.value_or(sys::SystemVersion::defaultVersion)};
    const simulator::Timeline timeline = simulator::runTimeline(*reading.scenario, context);
    diagnostics.insert(diagnostics.end(), timeline.diagnostics.begin(), timeline.diagnostics.end());

    // The instants shown: those asked for, else the defaults; and every step between the bounds.
    const sys::Date first = from.value_or(timeline.first), last = to.value_or(timeline.last);
    std::set<double> instants;
    for (sys::Date d : picked.empty() ? simulator::defaultInstants(timeline) : picked) {
      if (!picked.empty() || (d >= first && d <= last)) instants.insert(d.timeIntervalSinceReferenceDate());
    }
    if (step) {
      for (sys::Date d = first; d <= last && instants.size() < maxFrames; d = d.addingTimeInterval(*step)) {
        instants.insert(d.timeIntervalSinceReferenceDate());
      }
    }
    if (instants.size() > maxFrames) throw Failure(exitUsage, "more than " + std::to_string(maxFrames) + " frames asked for; use a longer --every");

    std::shared_ptr<const ui::TextMeasurer> measurer;
    try {
      measurer = ui::makeSystemTextMeasurer();
    } catch (const ui::FontMissing& e) {
      throw Failure(exitIOError, e.what());
    }
    simulator::FrameMaker maker(timeline, context, simulator::StageSettings{device, measurer.get(), {}});
    std::vector<simulator::Frame> frames;
    const bool showProgress = instants.size() > 8 && ::isatty(2) == 1;
    for (double s : instants) {
      frames.push_back(maker.frameAt(sys::Date(s)));
      if (showProgress) env.io.err << "\rframe " << frames.size() << "/" << instants.size() << std::flush;
    }
    if (showProgress) env.io.err << "\r\033[K";

    std::vector<std::filesystem::path> written;
    std::optional<std::vector<ComparedPair>> pairs;
    if (out_ || compare_) {
      const simulator::TimelineRender rendered = simulator::renderTimeline(
          frames, {.format = format_ == "svg" ? ui::ImageFormat::svg : ui::ImageFormat::png, .scale = static_cast<double>(scale_)},
          simulator::StageSettings{device, measurer.get(), {}});
      printDiagnostics(diagnostics, env.io.err);
      if (out_) written = writeArtifacts(*out_, rendered.artifacts);
      if (compare_) {
        std::optional<std::filesystem::path> diffDir;
        if (out_) diffDir = *out_;
        pairs = compareWithFolder(rendered.artifacts, *compare_, true, ComparisonOptions{tolerance_, diffDir});
      }
    } else {
      printDiagnostics(diagnostics, env.io.err);
    }

    if (json_) {
      Json events = Json::array(), frameList = Json::array();
      for (const auto& e : timeline.events) events.push_back(simulator::toJson(e));
      for (const auto& f : frames) frameList.push_back(simulator::toJson(f));
      Json out{{"events", events}, {"frames", frameList}, {"diagnostics", simulator::toJson(diagnostics)}};
      if (pairs) {
        out["comparisons"] = toJson(*pairs);
        printFailures(*pairs, env.io.err);
      }
      env.io.out << out.dump(2) << '\n';
    } else {
      std::ostream& out = env.io.out;
      out << "events:\n";
      for (const auto& e : timeline.events) {
        out << "  " << simulator::describeDate(e.at) << "  " << e.what << ": " << (e.applied ? "applied" : "ignored")
            << (e.reason.empty() ? "" : " (" + e.reason + ")") << (e.rebuilt ? "; views rebuilt" : "") << '\n';
      }
      out << "frames:\n";
      for (const auto& f : frames) {
        out << "  " << simulator::describeDate(f.at) << "  "
            << (f.activity ? std::string(simulator::name(*f.activity)) : std::string("not started"));
        if (f.builtAt) out << ", built " << simulator::describeDate(*f.builtAt);
        out << '\n';
        for (const auto& [p, content] : f.presentations) {
          if (content || p == simulator::Presentation::lockScreen) out << "    " << simulator::label(p) << ": " << textsOf(content) << '\n';
        }
      }
      for (const auto& path : written) out << path.string() << '\n';
      if (pairs) printComparisons(*pairs, out, env.io.err);
    }
    const int status = statusFor(diagnostics, strict_);
    return status == exitOK && pairs && !allHold(*pairs) ? exitFindings : status;
  }

private:
  static constexpr std::size_t maxFrames = 2000;

  int fail(const Environment& env, const simulator::Diagnostics& diagnostics) {
    printDiagnostics(diagnostics, env.io.err);
    if (json_) {
      env.io.out << Json{{"events", Json::array()}, {"frames", Json::array()}, {"diagnostics", simulator::toJson(diagnostics)}}.dump(2)
                 << '\n';
    }
    return exitDataError;
  }

  std::string path_;
  std::vector<std::string> at_;
  std::optional<std::string> every_, from_, to_, out_, compare_;
  simulator::ImageTolerance tolerance_;
  std::string device_;
  int scale_ = 2;
  std::string format_ = "png";
  bool json_ = false;
  bool strict_ = false;
};

} // namespace

std::unique_ptr<Command> makeTimelineCommand() { return std::make_unique<TimelineCommand>(); }

} // namespace cli
