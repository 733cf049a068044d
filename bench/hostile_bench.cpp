// The worst inputs found, rendered whole: every presentation and the overview
// as PNG at scale 3, from the bytes. Any state the decoder accepts should
// take well under a second.
#include "extension/offer_activity_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/render.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;

std::string repeat(const std::string& piece, std::size_t bytes) {
  std::string out;
  while (out.size() + piece.size() <= bytes)
    out += piece;
  return out;
}

// Under the decoder's 1 MiB limit with room for the other keys.
constexpr std::size_t nearLimit = (std::size_t{1} << 20) - 200;

std::string state(const std::string& percent, double startedAt = 819126000, double endsAt = 819133200) {
  return sys::Json{{"startedAt", startedAt}, {"endsAt", endsAt}, {"perWeekText", "w"}, {"percentOffText", percent}}
      .dump();
}

const std::string& input(int which) {
  static const std::string inputs[] = {
      state(repeat("W", nearLimit)),                                                 // one unbroken word
      state(repeat("WWWW ", nearLimit)),                                             // many short words
      state("e" + repeat("\xcc\x81", nearLimit / 2)),                                // a mountain of combining marks
      state(repeat("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 ", nearLimit / 2)), // emoji sequences
      state(repeat("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 50% ", nearLimit / 2)),         // right to left
      state("50% OFF", -1.7976931348623157e308, 1.7976931348623157e308),             // the widest dates
  };
  return inputs[which];
}

void BM_WorstCaseRender(benchmark::State& st) {
  static const auto widgets = offer::OfferActivityBundle{}.body();
  const sys::Date now(819126300);
  const auto measurer = ui::makeSystemTextMeasurer();
  const char* labels[] = {"unbroken word",   "short words",   "combining marks",
                          "emoji sequences", "right to left", "widest dates"};
  st.SetLabel(labels[st.range(0)]);
  for (auto _ : st) {
    const auto read = simulator::readActivityInput(widgets.front(), input(static_cast<int>(st.range(0))),
                                                   {now, sys::SystemVersion::defaultVersion});
    simulator::ShowOptions options;
    options.at = now;
    options.measurer = measurer.get();
    options.draw = simulator::PictureRequest{};
    benchmark::DoNotOptimize(simulator::showInput(read, options).artifacts.size());
  }
}
BENCHMARK(BM_WorstCaseRender)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A state of a megabyte that is all unknown keys: reading it, and the
// findings for them, grow with the number of keys, not with its square.
void BM_ManyUnknownKeys(benchmark::State& st) {
  static const auto widgets = offer::OfferActivityBundle{}.body();
  sys::Json document{{"startedAt", 819126000}, {"endsAt", 819133200}, {"perWeekText", "w"}};
  for (std::int64_t i = 0; i < st.range(0); ++i)
    document["k" + std::to_string(i) + "xx"] = 1;
  const std::string bytes = document.dump();
  const sys::Date now(819126300);
  for (auto _ : st) {
    const auto read = simulator::readActivityInput(widgets.front(), bytes, {now, sys::SystemVersion::defaultVersion});
    benchmark::DoNotOptimize(read.diagnostics.size());
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_ManyUnknownKeys)->RangeMultiplier(4)->Range(1000, 64000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
