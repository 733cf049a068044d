// Scrubbing the preview: eight clients on 127.0.0.1 each asking for frames of
// all four presentations at random instants over a scenario's life, as the
// page asks on a display of 2 pixels a point (PNG at scale 2 inside JSON, in
// layers, inspected), and the latency of each answer. Counters: p50_ms and
// p99_ms over every request of the run.
#include "cli/preview_server.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/drawing.hpp"
#include "server/preview_server.hpp"
#include "simulator/preview/preview.hpp"
#include "tests/http_client.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <ratio>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sys = platform::system;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The pixels a point the page asks for on a designer's laptop, whose display
// has 2 (1 on most desktop screens, 3 on a phone).
constexpr int pageScale = 2;

void BM_PreviewScrubbing(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  constexpr int requestsPerClient = 25;
  std::signal(SIGPIPE, SIG_IGN);
  const auto widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  std::ifstream file(std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json");
  const std::string scenario(std::istreambuf_iterator<char>(file), {});
  const auto serving = server::makePreviewServer(
      cli::previewHandlers({&widgets.front(), measurer.get(), sys::Date(819126000)}), "scenario.json", scenario);
  server::PreviewServer& server = *serving;
  const int port = server.bind("127.0.0.1", 0);
  std::thread running([&] { server.run(); });
  {
    testing_support::HttpClient warm(port);
    for (int tries = 0;
         tries < 100 && !warm.post("/api/render", Json{{"document", scenario}}.dump(), "application/json"); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::vector<double> latencies;
  std::size_t failures = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> each(static_cast<std::size_t>(clients));
    std::vector<std::size_t> failed(static_cast<std::size_t>(clients), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
      threads.emplace_back([&, t] {
        const auto i = static_cast<std::size_t>(t);
        testing_support::HttpClient client(port);
        std::mt19937 random(static_cast<unsigned>(t) + 17);
        std::uniform_real_distribution<double> instant(819124000, 819140000);
        for (int r = 0; r < requestsPerClient; ++r) {
          const std::string body = Json{{"document", scenario}, {"at", instant(random)}, {"pictures", "png"},
                                        {"scale", pageScale},   {"layers", true},        {"inspect", true}}
                                       .dump();
          const auto start = Clock::now();
          const auto res = client.post("/api/render", body, "application/json");
          each[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (!res || res->status != 200) ++failed[i];
        }
      });
    }
    for (std::thread& t : threads)
      t.join();
    for (std::size_t i = 0; i < each.size(); ++i) {
      latencies.insert(latencies.end(), each[i].begin(), each[i].end());
      failures += failed[i];
    }
  }
  server.stop();
  running.join();

  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double share) {
    return latencies.empty()
               ? 0.0
               : latencies[std::min(latencies.size() - 1,
                                    static_cast<std::size_t>(share * static_cast<double>(latencies.size())))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["requests"] = static_cast<double>(latencies.size());
  state.counters["failed"] = static_cast<double>(failures);
  if (failures > 0) state.SkipWithError("some requests failed");
}
BENCHMARK(BM_PreviewScrubbing)->Arg(8)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A grid of variants opened on the page: what the page asks, as it asks it.
// The options and the document, one request for the clock's span and the
// content's end (pictures: false), then one request per cell on the six
// connections a browser opens to one server, each cell as the page's
// cellBody writes it (its settings, its instant, the pictures as PNG at the
// display's scale in layers, inspected). 4 devices x 2 directions x 3 instants: 24 cells. Each
// iteration serves a document never drawn before, so every picture is drawn
// anew; /1 asks the same grid again (the page redrawn with nothing changed).
// Counters: the wall time from the first request to the last cell's answer.
void BM_PreviewGrid(benchmark::State& state) {
  const bool again = state.range(0) == 1;
  std::signal(SIGPIPE, SIG_IGN);
  const auto widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  std::ifstream file(std::string(OFFER_EXAMPLES_DIR) + "/offer-state.json");
  const std::string example(std::istreambuf_iterator<char>(file), {});
  const auto serving = server::makePreviewServer(
      cli::previewHandlers({&widgets.front(), measurer.get(), sys::Date(819126000)}), "offer-state.json", example);
  server::PreviewServer& server = *serving;
  const int port = server.bind("127.0.0.1", 0);
  std::thread running([&] { server.run(); });
  {
    testing_support::HttpClient warm(port);
    for (int tries = 0;
         tries < 100 && !warm.post("/api/render", Json{{"document", example}}.dump(), "application/json"); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const char* devices[] = {"iPhone 15 Pro", "iPhone SE", "iPhone 16 Pro Max", "iPad Air 13-inch"};
  const char* directions[] = {"ltr", "rtl"};
  constexpr double end = 819133200 + 978307200; // the example's endsAt, as UNIX seconds
  const double live = 1797433500;               // 15:05 on the day
  const double instants[] = {live, end - 30, end + 60};
  constexpr int connections = 6; // a browser's to one host
  std::vector<double> walls;
  std::size_t failures = 0;
  int iteration = 0;
  for (auto _ : state) {
    // A document of its own for each grid but the repeated one.
    Json document = Json::parse(example);
    document["percentOffText"] = again ? "50% OFF" : std::to_string(10 + iteration % 80) + "% OFF";
    ++iteration;
    const std::string text = document.dump(2);
    std::vector<std::string> bodies;
    for (const char* device : devices) {
      for (const char* direction : directions) {
        for (double at : instants) {
          bodies.push_back(Json{
              {"stale", false},
              {"device", device},
              {"layoutDirection", direction},
              {"appearance", "dark"},
              {"watch", "40"},
              {"document", text},
              {"at", sys::Date(at - 978307200).iso8601()},
              {"format", "json"},
              {"pictures", "png"},
              {"scale", pageScale},
              {"layers", true},
              {"inspect",
               true}}.dump());
        }
      }
    }
    const auto start = Clock::now();
    {
      testing_support::HttpClient first(port);
      if (!first.get("/api/options") || !first.get("/api/document")) ++failures;
      const auto facts = first.post(
          "/api/render",
          Json{{"stale", false}, {"document", text}, {"pictures", false}, {"at", sys::Date(live - 978307200).iso8601()}}
              .dump(),
          "application/json");
      if (!facts || facts->status != 200) ++failures;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
      threads.emplace_back([&] {
        testing_support::HttpClient client(port);
        for (std::size_t i = next++; i < bodies.size(); i = next++) {
          const auto res = client.post("/api/render", bodies[i], "application/json");
          if (!res || res->status != 200) ++failed;
        }
      });
    }
    for (std::thread& t : threads)
      t.join();
    walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    failures += failed;
  }
  server.stop();
  running.join();
  std::sort(walls.begin(), walls.end());
  state.counters["grid_ms_median"] = walls[walls.size() / 2];
  state.counters["grid_ms_max"] = walls.back();
  state.counters["cells"] = 24;
  state.counters["failed"] = static_cast<double>(failures);
  if (failures > 0) state.SkipWithError("some requests failed");
}
BENCHMARK(BM_PreviewGrid)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's answer on one thread and without the network: the CPU a
// scrubbing client costs the server for each frame, which decides how many
// can share its cores. Each instant is new, as in a scrub. /3 asks as the
// page does, for the pictures as PNG in layers with their views and
// outlines; /2 the same as SVG; /1 as SVG in layers alone; /0 for each
// picture whole as SVG.
void BM_PreviewFrame(benchmark::State& state) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  std::ifstream file(std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json");
  const std::string scenario(std::istreambuf_iterator<char>(file), {});
  const auto handlers = cli::previewHandlers({&widgets.front(), measurer.get(), sys::Date(819126000)});
  // Within the offer's two hours, a second apart and never the same twice.
  double at = 819126000 + 600;
  const auto request = [&] {
    Json body{{"document", scenario}, {"at", at}, {"layers", state.range(0) >= 1}, {"inspect", state.range(0) >= 2}};
    if (state.range(0) == 3) body.update({{"pictures", "png"}, {"scale", pageScale}});
    return body.dump();
  };
  benchmark::DoNotOptimize(handlers.render(request()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    at += 1.37;
    bytes += handlers.render(request()).body.size();
  }
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PreviewFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace
