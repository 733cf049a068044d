// The preview's server over real sockets on 127.0.0.1: what each address
// answers, the event stream, and eight clients scrubbing at once.
#include "cli/preview_server.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/toolkit/drawing.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

namespace sys = platform::system;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::string example(const std::string& name) {
  std::ifstream in(std::string(OFFER_EXAMPLES_DIR) + "/" + name);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Resident memory of this process, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

class PreviewServerTest : public ::testing::Test {
protected:
  std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  std::shared_ptr<const platform::toolkit::TextMeasurer> measurer = platform::toolkit::makeSystemTextMeasurer();
  std::string scenario = example("scenario-ends-cleanly.json");
  std::unique_ptr<cli::PreviewServer> server;
  std::thread running;
  int port = 0;

  void SetUp() override {
    // A client that hangs up mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    server = cli::makePreviewServer(
        cli::previewHandlers({&widgets.front(), measurer.get(), *sys::Date::parseISO8601("2026-12-16T15:00:00Z")}),
        "scenario.json", scenario);
    port = server->bind("127.0.0.1", 0);
    running = std::thread([this] { server->run(); });
    httplib::Client client = this->client();
    for (int tries = 0; tries < 100 && !client.Get("/api/document"); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void TearDown() override {
    server->stop();
    running.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    return c;
  }
};

TEST_F(PreviewServerTest, EveryAddressAnswersJsonOrThePageAndNoneAFile) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* contentType;
    const char* code; // the finding's, for a refusal
  };
  const Json good{{"document", scenario}, {"at", "2026-12-16T16:30:00Z"}};
  const Case cases[] = {
      {"GET", "/", "", 200, "text/html; charset=utf-8", nullptr},
      {"GET", "/api/document", "", 200, "application/json", nullptr},
      {"POST", "/api/render", good.dump(), 200, "application/json", nullptr},
      {"POST", "/api/check", good.dump(), 200, "application/json", nullptr},
      {"GET", "/etc/passwd", "", 404, "application/json", "request.notFound"},
      {"GET", "/../../../../etc/passwd", "", 0, "application/json", nullptr}, // 0: any refusal
      {"GET", "/cli/serve_page.html", "", 404, "application/json", "request.notFound"},
      {"GET", "/api/render", "", 405, "application/json", "request.method"},
      {"POST", "/api/render", "{\"document\": ", 400, "application/json", "request.invalidJSON"},
      {"POST", "/api/render", std::string(70 * 1024, ' '), 413, "application/json", "request.tooLarge"},
      {"POST", "/api/render", Json{{"document", "{}"}}.dump(), 422, "application/json", nullptr},
  };
  httplib::Client c = client();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    const httplib::Result res = std::string(k.method) == "GET" ? c.Get(k.path) : c.Post(k.path, k.body, "application/json");
    // Any answer is better than none; the server may close a connection whose body it refused.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    if (k.status == 0) {
      EXPECT_GE(res->status, 400);
      EXPECT_LT(res->status, 500);
    } else {
      EXPECT_EQ(res->status, k.status) << res->body.substr(0, 300);
    }
    EXPECT_EQ(res->get_header_value("Content-Type"), k.contentType);
    EXPECT_EQ(res->body.find("root:"), std::string::npos);
    if (res->status >= 400) {
      const Json body = Json::parse(res->body);
      ASSERT_FALSE(body.at("diagnostics").empty());
      if (k.code) {
        EXPECT_EQ(body.at("diagnostics")[0].at("code"), k.code);
      }
    }
  }
  // A name other than loopback's, as a rebound name from elsewhere would send.
  const httplib::Result rebound = c.Get("/api/document", {{"Host", "attacker.example:" + std::to_string(port)}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->body.find("50% OFF"), std::string::npos);
  const httplib::Result page = c.Get("/");
  ASSERT_TRUE(page);
  // Nothing on the page may be fetched from anywhere but this server.
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page->body.find("http://"), std::string::npos);
  EXPECT_EQ(page->body.find("https://"), std::string::npos);
}

TEST_F(PreviewServerTest, EventStreamTellsAnOpenPageOfEachNewDocument) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string received;
  std::atomic<bool> done{false};
  std::thread listener([&] {
    httplib::Client c = client();
    c.Get("/api/events", [&](const char* data, std::size_t length) {
      {
        std::lock_guard lock(mutex);
        received.append(data, length);
      }
      arrived.notify_all();
      return !done.load();
    });
  });
  auto waitFor = [&](const std::string& text) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.find(text) != std::string::npos; });
  };
  // The document on connecting, then each new one.
  EXPECT_TRUE(waitFor("event: document\nid: 1\n"));
  std::string edited = scenario;
  edited.replace(edited.find("50% OFF"), 7, "75% OFF");
  server->publish(edited);
  EXPECT_TRUE(waitFor("id: 2\n"));
  EXPECT_TRUE(waitFor("75% OFF"));
  server->publish(edited); // the same text again is no news
  done = true;
  server->publish(scenario); // wakes the stream so the listener can hang up
  listener.join();
  EXPECT_EQ(received.find("id: 4"), std::string::npos);
}

// Eight clients scrubbing the clock: frames of all four presentations at
// random instants. Bounded in requests and in time; the figures are printed,
// not judged, since the machine is shared (bench/preview_bench.cpp times them).
// The asan preset leaves it out: AddressSanitizer's quarantine holds freed
// memory back on purpose, so resident memory grows there by design.
TEST_F(PreviewServerTest, EightClientsScrubbingAllSucceedAndMemoryStaysFlat) {
  constexpr int clients = 8, warmUp = 4, perRound = 20;
  const auto deadline = Clock::now() + std::chrono::seconds(150);
  auto round = [&](int requests, std::vector<double>& latencies) {
    std::vector<std::vector<double>> each(clients);
    std::vector<int> failures(clients, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
      threads.emplace_back([&, t] {
        httplib::Client c = client();
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        std::mt19937 random(static_cast<unsigned>(t));
        // From before the start to past the dismissal.
        std::uniform_real_distribution<double> instant(819124000, 819140000);
        for (int i = 0; i < requests && Clock::now() < deadline; ++i) {
          const Json request{{"document", scenario}, {"at", instant(random)}};
          const auto start = Clock::now();
          const httplib::Result res = c.Post("/api/render", request.dump(), "application/json");
          each[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (!res || res->status != 200) ++failures[t];
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < clients; ++t) {
      EXPECT_EQ(failures[t], 0) << "client " << t;
      latencies.insert(latencies.end(), each[t].begin(), each[t].end());
    }
  };
  std::vector<double> ignored, first, second;
  round(warmUp, ignored);
  const long before = residentKiB();
  round(perRound, first);
  const long between = residentKiB();
  round(perRound, second);
  const long after = residentKiB();

  std::vector<double> all = first;
  all.insert(all.end(), second.begin(), second.end());
  ASSERT_FALSE(all.empty());
  std::sort(all.begin(), all.end());
  auto at = [&](double share) { return all[std::min(all.size() - 1, static_cast<std::size_t>(share * static_cast<double>(all.size())))]; };
  std::printf("%zu frames of four presentations from %d clients: p50 %.1f ms, p99 %.1f ms; resident %ld → %ld → %ld KiB\n",
              all.size(), clients, at(0.5), at(0.99), before, between, after);
  // Flat: a second round as long as the first adds nothing much.
  EXPECT_LT(after - between, 16 * 1024) << "resident memory grew by " << (after - between) << " KiB in the second round";
}

} // namespace
