// Scrubbing the preview: eight clients on 127.0.0.1 each asking for frames of
// all four presentations (SVG inside JSON, in layers, as the page asks) at random
// instants over a scenario's life, and the latency of each answer.
// Counters: p50_ms and p99_ms over every request of the run.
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
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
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
          const std::string body = Json{{"document", scenario}, {"at", instant(random)}, {"layers", true}}.dump();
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

// One frame's answer on one thread and without the network: the CPU a
// scrubbing client costs the server for each frame, which decides how many
// can share its cores. Each instant is new, as in a scrub. /1 asks as the
// page does, for the pictures in layers; /0 for each picture whole.
void BM_PreviewFrame(benchmark::State& state) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  std::ifstream file(std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json");
  const std::string scenario(std::istreambuf_iterator<char>(file), {});
  const auto handlers = cli::previewHandlers({&widgets.front(), measurer.get(), sys::Date(819126000)});
  // Within the offer's two hours, a second apart and never the same twice.
  double at = 819126000 + 600;
  const bool layers = state.range(0) == 1;
  benchmark::DoNotOptimize(handlers.render(Json{{"document", scenario}, {"at", at}, {"layers", layers}}.dump()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    at += 1.37;
    const std::string body = Json{{"document", scenario}, {"at", at}, {"layers", layers}}.dump();
    bytes += handlers.render(body).body.size();
  }
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PreviewFrame)->Arg(0)->Arg(1)->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace
