// Build + layout + draw, per presentation and for a whole render, on the real
// text stack (Pango, HarfBuzz, Inter) at the default scale of 3.
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"

#include <benchmark/benchmark.h>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
namespace host = simulator;

const sys::Date builtAt(819126060); // a minute into a two-hour offer

offer::OfferActivityContext context() {
  return offer::OfferActivityContext(offer::ContentState{.startedAt = sys::Date(819126000),
                                                         .endsAt = sys::Date(819133200),
                                                         .perWeekText = "$4.99/week",
                                                         .percentOffText = "50% OFF"},
                                     false);
}

host::BuiltPresentations buildAll() {
  sys::ScopedClock clock(builtAt);
  const auto ctx = context();
  return {offer::lockScreenPresentation(ctx), host::build(offer::dynamicIslandPresentation(ctx))};
}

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
