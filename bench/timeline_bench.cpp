// A 48-frame timeline of every presentation at scale 2, against the same 48
// instants rendered one by one as 48 `render` runs would (in process here;
// a process adds its start-up to each).
#include "extension/offer_activity_bundle.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/device/device.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/timeline_render.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;

const platform::host::AnyWidget& widget() {
  static const auto widgets = offer::OfferActivityBundle{}.body();
  return widgets.front();
}

const sys::Json& scenarioDocument() {
  static const sys::Json document = [] {
    std::ifstream file(std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json");
    return sys::Json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
  }();
  return document;
}

// Every five minutes over the offer's two hours and the hour after.
sys::Date frame(int i) { return sys::Date(819126000 + 300.0 * i); }
constexpr int frames = 48;

void BM_Timeline48Frames(benchmark::State& state) {
  const auto measurer = ui::makeSystemTextMeasurer();
  for (auto _ : state) {
    const auto reading = simulator::readScenario(scenarioDocument(), sys::Date(819126000), widget());
    const simulator::Timeline timeline =
        simulator::runTimeline(*reading.scenario, {sys::SystemVersion::defaultVersion});
    simulator::ShowOptions options;
    options.measurer = measurer.get();
    simulator::BuiltViews views;
    simulator::PictureMemo memo;
    options.memo = &memo;
    std::size_t files = 0;
    simulator::TimelineDrawer drawer({.format = ui::ImageFormat::png, .scale = 2},
                                     {simulator::defaultDeviceProfile(), measurer.get(), {}},
                                     [&](simulator::Artifact) { ++files; });
    for (int i = 0; i < frames; ++i) {
      options.at = frame(i);
      const simulator::Shown shown = simulator::showFrame(timeline, options, views);
      drawer.add(simulator::sheetRowOf(shown, shown.diagnostics));
    }
    drawer.finish();
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_Timeline48Frames)->Unit(benchmark::kMillisecond);

void BM_48SeparateRenders(benchmark::State& state) {
  const auto measurer = ui::makeSystemTextMeasurer();
  const std::string bytes = scenarioDocument()["start"]["content-state"].dump();
  for (auto _ : state) {
    std::size_t files = 0;
    for (int i = 0; i < frames; ++i) {
      const auto input = simulator::readActivityInput(widget(), bytes, {frame(i), sys::SystemVersion::defaultVersion});
      simulator::ShowOptions options;
      options.at = frame(i);
      options.measurer = measurer.get();
      options.draw = simulator::PictureRequest{.format = ui::ImageFormat::png, .scale = 2, .overview = true};
      files += simulator::showInput(input, options).artifacts.size();
    }
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_48SeparateRenders)->Unit(benchmark::kMillisecond);

} // namespace
