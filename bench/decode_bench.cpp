// Decoding a content state and building both presentations from it, next to
// a bare JSON parse of the same bytes, in the same run; and a thousand cards
// drawn in one process, with the resident set before and after.
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "extension/offer_context.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/device/device.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"
#include "state/offer_activity_attributes.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;

const std::string bytes =
    R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"$4.99/week","percentOffText":"50% OFF"})";

void BM_BareJsonParse(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(nlohmann::json::parse(bytes));
}
BENCHMARK(BM_BareJsonParse);

void BM_DecodeAndBuildBoth(benchmark::State& state) {
  const sys::ScopedClock clock(sys::Date(819126060));
  for (auto _ : state) {
    const offer::ContentState decoded = sys::JSONDecoder().decode<offer::ContentState>(bytes);
    const offer::OfferActivityContext context(decoded, false);
    benchmark::DoNotOptimize(offer::lockScreenPresentation(context));
    benchmark::DoNotOptimize(simulator::build(offer::dynamicIslandPresentation(context)));
  }
}
BENCHMARK(BM_DecodeAndBuildBoth);

// Resident set in KiB, from the kernel's own count.
double residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  }
  return 0;
}

void BM_ThousandCards(benchmark::State& state) {
  const auto measurer = ui::makeSystemTextMeasurer();
  const simulator::StageSettings settings{simulator::defaultDeviceProfile(), measurer.get(), sys::Date(819126060)};
  auto card = [&](int i) {
    // Each card at its own instant, so each draws a countdown of its own.
    const sys::ScopedClock clock(sys::Date(819126000 + i));
    const offer::OfferActivityContext context(sys::JSONDecoder().decode<offer::ContentState>(bytes), false);
    const simulator::BuiltPresentations views{offer::lockScreenPresentation(context),
                                              simulator::build(offer::dynamicIslandPresentation(context))};
    simulator::StageSettings at = settings;
    at.instant = sys::Date(819126000 + i);
    const simulator::Stage stage = simulator::makeStage(*simulator::pictureWithSlug("lock-screen"), views, at);
    auto picture = ui::makePicture(ui::ImageFormat::png, stage.size, 3);
    simulator::drawStage(stage, picture->canvas());
    return picture->finish().size();
  };
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i)
      card(i); // settle caches and buffers first
    const double before = residentKiB();
    std::size_t total = 0;
    for (int i = 0; i < 1000; ++i)
      total += card(i);
    state.counters["rssBeforeKiB"] = before;
    state.counters["rssAfterKiB"] = residentKiB();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ThousandCards)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
