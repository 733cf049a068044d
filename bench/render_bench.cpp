// Build + layout + draw, per presentation and for a whole render, on the real
// text stack (Pango, HarfBuzz, Inter) at the default scale of 3.
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"

#include "bench/offer_fixture.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/presentation.hpp"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
namespace host = simulator;

using bench_fixture::buildAll;
using bench_fixture::builtAt;
using bench_fixture::context;

const ui::TextMeasurer& measurer() {
  static const auto m = ui::makeSystemTextMeasurer();
  return *m;
}

std::size_t drawToPNG(const host::Stage& stage) {
  auto picture = ui::makePicture(ui::ImageFormat::png, stage.size, 3);
  host::drawStage(stage, picture->canvas());
  return picture->finish().size();
}

void BM_Build(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(buildAll());
}
BENCHMARK(BM_Build);

void BM_Presentation(benchmark::State& state) {
  const host::PictureInfo& kind = host::pictureTable().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(std::string(kind.slug));
  const host::StageSettings settings{host::defaultDeviceProfile(), &measurer(), builtAt.addingTimeInterval(30)};
  for (auto _ : state) {
    const auto views = buildAll();
    benchmark::DoNotOptimize(drawToPNG(host::makeStage(kind, views, settings)));
  }
}
BENCHMARK(BM_Presentation)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_LayoutOnly(benchmark::State& state) {
  const host::PictureInfo& kind = host::pictureTable().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(std::string(kind.slug));
  const host::StageSettings settings{host::defaultDeviceProfile(), &measurer(), builtAt};
  const auto views = buildAll();
  for (auto _ : state)
    benchmark::DoNotOptimize(host::makeStage(kind, views, settings));
}
BENCHMARK(BM_LayoutOnly)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_WholeRender(benchmark::State& state) {
  const host::StageSettings settings{host::defaultDeviceProfile(), &measurer(), builtAt};
  for (auto _ : state) {
    const auto views = buildAll();
    std::vector<host::StagedPicture> stages;
    for (const host::PictureInfo* picture : host::allPictures()) {
      stages.emplace_back(picture, std::make_shared<const host::Stage>(host::makeStage(*picture, views, settings)));
    }
    benchmark::DoNotOptimize(host::drawPictures(stages, settings, {}).size());
  }
}
BENCHMARK(BM_WholeRender)->Unit(benchmark::kMillisecond);

} // namespace
