// The toolkit's own costs, each on its own: writing a PNG, measuring text
// with and without the cache, setting up the text measurer, building views.
#include "extension/dynamic_island_presentation.hpp"
#include "extension/lock_screen_presentation.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/pango_text_layout_internal.hpp"
#include "platform/toolkit/png_writer.hpp"
#include "simulator/stage/stage.hpp"

#include "bench/offer_fixture.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;
namespace host = simulator;

using bench_fixture::buildAll;
using bench_fixture::builtAt;
using bench_fixture::context;

host::Stage lockScreen(const host::BuiltPresentations& views, const ui::TextMeasurer& measurer) {
  return host::makeStage(*host::pictureWithSlug("lock-screen"), views,
                         {host::defaultDeviceProfile(), &measurer, builtAt.addingTimeInterval(30)});
}

// A typical picture: the lock-screen card on its backdrop, 393 × 200 points,
// every pixel covered, at scale 3.
constexpr ui::Size pictureSize{393, 200};

std::string typicalPng() {
  const auto views = buildAll();
  auto picture = ui::makePicture(ui::ImageFormat::png, pictureSize, 3);
  picture->canvas().fill(ui::Path::rect({{0, 0}, pictureSize}), ui::Color::sRGB(0.36, 0.39, 0.45));
  host::drawStage(lockScreen(views, *ui::makeSystemTextMeasurer()), picture->canvas());
  return picture->finish();
}

// The typical picture's pixels, as a Cairo surface like the one drawn on.
struct DrawnSurface {
  DrawnSurface() {
    const std::string png = typicalPng();
    struct Reader {
      const std::string& bytes;
      std::size_t at;
    } reader{png, 0};
    surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, r->bytes.data() + r->at, length);
          r->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot read the picture back");
  }
  ~DrawnSurface() { cairo_surface_destroy(surface); }
  DrawnSurface(const DrawnSurface&) = delete;
  DrawnSurface& operator=(const DrawnSurface&) = delete;
  cairo_surface_t* surface;
};

const DrawnSurface& drawn() {
  static const DrawnSurface d;
  return d;
}

// What pictures were written with before: Cairo's own writer (libpng, every
// filter tried per row, zlib's default level).
void BM_PngCairoWriter(benchmark::State& state) {
  cairo_surface_t* surface = drawn().surface;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &out);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngCairoWriter)->Unit(benchmark::kMillisecond);

void BM_PngToolkitWriter(benchmark::State& state) {
  cairo_surface_t* surface = drawn().surface;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out =
        ui::detail::encodePng(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                              cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngToolkitWriter)->Unit(benchmark::kMillisecond);

// Drawing and writing the typical picture, as a render does.
void BM_PngDrawAndWrite(benchmark::State& state) {
  const auto views = buildAll();
  const host::Stage stage = lockScreen(views, *ui::makeSystemTextMeasurer());
  for (auto _ : state) {
    auto picture = ui::makePicture(ui::ImageFormat::png, pictureSize, 3);
    picture->canvas().fill(ui::Path::rect({{0, 0}, pictureSize}), ui::Color::sRGB(0.36, 0.39, 0.45));
    host::drawStage(stage, picture->canvas());
    benchmark::DoNotOptimize(picture->finish());
  }
}
BENCHMARK(BM_PngDrawAndWrite)->Unit(benchmark::kMillisecond);

// Laying out the lock-screen card: every text shaped (no cache), a cache
// that starts empty each time (what one render in a fresh process pays), and
// the process's warm cache (every later render).
void BM_LockScreenLayout(benchmark::State& state) {
  enum Mode { uncached, cold, warm };
  const auto mode = static_cast<Mode>(state.range(0));
  state.SetLabel(mode == uncached ? "uncached" : mode == cold ? "cold cache" : "warm cache");
  const auto views = buildAll();
  const auto system = ui::makeSystemTextMeasurer();
  const auto& pango = *system->measurer();
  benchmark::DoNotOptimize(lockScreen(views, *system));
  std::uint64_t measured = 0;
  for (auto _ : state) {
    if (mode == uncached) {
      benchmark::DoNotOptimize(lockScreen(views, pango));
    } else if (mode == cold) {
      const ui::CachingTextMeasurer cache(system->measurer());
      benchmark::DoNotOptimize(lockScreen(views, cache));
      measured += cache.measureCalls();
    } else {
      benchmark::DoNotOptimize(lockScreen(views, *system));
    }
  }
  if (mode == cold)
    state.counters["measured"] = static_cast<double>(measured) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LockScreenLayout)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Setting up a measurer of its own (font set, font map, context) and shaping
// one headline with it, which loads the fonts. The dynamic loading and the
// first fontconfig use in a process are not in here; see the peer script for
// a whole process.
void BM_CreateTextMeasurer(benchmark::State& state) {
  for (auto _ : state) {
    const auto measurer = ui::detail::makePangoTextMeasurer();
    benchmark::DoNotOptimize(
        measurer->layout(ui::TextRequest{"Your 3D studio is almost ready", ui::Font::system(20, ui::FontWeight::bold),
                                         0, 300.0, 2, ui::TextAlignment::leading}));
  }
}
BENCHMARK(BM_CreateTextMeasurer)->Unit(benchmark::kMillisecond);

// Building the lock-screen presentation, a tree of components; and dumping
// it, which is now where the components' fields are written.
void BM_BuildLockScreenView(benchmark::State& state) {
  sys::ScopedClock clock(builtAt);
  const auto ctx = context();
  for (auto _ : state)
    benchmark::DoNotOptimize(offer::lockScreenPresentation(ctx));
}
BENCHMARK(BM_BuildLockScreenView)->Unit(benchmark::kMicrosecond);

void BM_DumpLockScreenView(benchmark::State& state) {
  sys::ScopedClock clock(builtAt);
  const ui::View view = offer::lockScreenPresentation(context());
  for (auto _ : state)
    benchmark::DoNotOptimize(ui::toJson(view).dump());
}
BENCHMARK(BM_DumpLockScreenView)->Unit(benchmark::kMicrosecond);

} // namespace
