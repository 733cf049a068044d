// Many renders at once, as the preview server runs them: each thread at its
// own instant with the per-thread clock, all sharing one text-measure cache,
// and every once-guarded value raced on first use; and the preview server's
// own threads, its I/O, workers and event streams, with clients, edits and a
// stop coming from others; and the push service's, its I/O thread, the
// session's thread and the terminal's, with clients on several connections.
// Run under ThreadSanitizer by the tsan preset.
#include "cli/preview_server.hpp"
#include "cli/terminal.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "extension/reopen_url.hpp"
#include "http_client.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "server/preview_server.hpp"
#include "server/push/provider_api.hpp"
#include "server/push/push_server.hpp"
#include "server_test_support.hpp"
#include "simulator/device/device.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/phone/session.hpp"
#include "simulator/presentation.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/timeline_render.hpp"
#include "views/palette.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;

// Holds every thread until all have started, so their first steps collide.
class StartingLine {
public:
  explicit StartingLine(int threads) : waiting_(threads) {}
  void wait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0)
      std::this_thread::yield();
  }

private:
  std::atomic<int> waiting_;
};

struct Rendered {
  std::vector<std::string> texts;
  std::vector<std::string> pictures;
};

Rendered renderAt(const simulator::ActivityInput& input, sys::Date at) {
  simulator::ShowOptions options;
  options.at = at;
  options.measurer = ui::makeSystemTextMeasurer().get();
  options.draw = simulator::PictureRequest{.format = ui::ImageFormat::png, .scale = 1, .overview = false};
  const simulator::Shown shown = simulator::showInput(input, options);
  Rendered out;
  out.texts = shown.presentations.at(simulator::Presentation::lockScreen).value().texts;
  for (const simulator::Artifact& a : shown.artifacts)
    out.pictures.push_back(a.bytes);
  return out;
}

TEST(Threads, RenderAtDifferentInstantsOnEightThreadsAtOnce) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  const std::string state =
      R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w","percentOffText":"50% OFF"})";
  const auto input =
      simulator::readActivityInput(widgets.front(), state, {sys::Date(819126000), sys::SystemVersion::defaultVersion});
  ASSERT_TRUE(input.activity);
  constexpr int threads = 8;
  auto instant = [](int i) { return sys::Date(819126000 + 600.0 * i); };
  const char* countdowns[threads] = {"2:00:00", "1:50:00", "1:40:00", "1:30:00",
                                     "1:20:00", "1:10:00", "1:00:00", "50:00"};

  std::vector<Rendered> together(threads);
  StartingLine line(threads);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      line.wait();
      together[static_cast<std::size_t>(i)] = renderAt(input, instant(i));
    });
  }
  for (std::thread& t : running)
    t.join();

  for (int i = 0; i < threads; ++i) {
    // Each thread saw its own instant, ten minutes apart.
    EXPECT_EQ(together[static_cast<std::size_t>(i)].texts.at(2), countdowns[i]) << i;
    // And drew what one thread alone draws.
    EXPECT_EQ(together[static_cast<std::size_t>(i)].pictures, renderAt(input, instant(i)).pictures) << i;
  }
}

// A timeline whose sheet pages are drawn on threads of their own while the
// next frames are laid out: every file as drawn one page at a time.
TEST(Threads, TimelinePagesDrawnWhileLaterFramesAreLaidOut) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  std::ifstream in(std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const auto reading = simulator::readScenarioText(text, sys::Date(819126000), widgets.front());
  ASSERT_TRUE(reading.scenario);
  const simulator::Timeline timeline = simulator::runTimeline(*reading.scenario, {sys::SystemVersion::defaultVersion});
  const auto measurer = ui::makeSystemTextMeasurer();
  const auto drawn = [&](unsigned jobs) {
    std::vector<std::pair<std::string, std::string>> files;
    simulator::ShowOptions options;
    options.measurer = measurer.get();
    simulator::BuiltViews views;
    simulator::PictureMemo memo;
    options.memo = &memo;
    simulator::TimelineDrawer drawer({.format = ui::ImageFormat::png, .scale = 1, .jobs = jobs},
                                     {simulator::defaultDeviceProfile(), measurer.get(), {}},
                                     [&](simulator::Artifact a) { files.emplace_back(a.name, std::move(a.bytes)); });
    for (int i = 0; i < 40; ++i) {
      options.at = sys::Date(819126000 + 300.0 * i);
      const simulator::Shown shown = simulator::showFrame(timeline, options, views);
      drawer.add(simulator::sheetRowOf(shown, shown.diagnostics));
    }
    drawer.finish();
    return files;
  };
  const auto inTurn = drawn(1);
  const auto atOnce = drawn(3);
  EXPECT_GT(inTurn.size(), 40u);
  EXPECT_TRUE(inTurn == atOnce) << "the same files, in the same order, with the same bytes";
}

TEST(Threads, FirstUseOfEveryOnceGuardedValueRaces) {
  constexpr int threads = 8;
  struct Seen {
    ui::Color background, accent, capsule, secondary, track;
    std::string url;
  };
  std::vector<Seen> seen(threads);
  StartingLine line(threads);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      line.wait();
      seen[static_cast<std::size_t>(i)] =
          Seen{offer::offerBackground(),    offer::offerAccent(), offer::offerCapsuleFill(),
               offer::offerSecondaryText(), offer::offerTrack(),  offer::reopenURL().absoluteString()};
    });
  }
  for (std::thread& t : running)
    t.join();
  for (const Seen& s : seen) {
    EXPECT_EQ(s.background, seen.front().background);
    EXPECT_EQ(s.accent, seen.front().accent);
    EXPECT_EQ(s.capsule, seen.front().capsule);
    EXPECT_EQ(s.secondary, seen.front().secondary);
    EXPECT_EQ(s.track, seen.front().track);
    EXPECT_EQ(s.url, "velmorant://offer/reopen");
  }
}

using testing_support::RunningServer;

const std::string offerState =
    R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w","percentOffText":"50% OFF"})";

TEST(Threads, PreviewServerAnswersClientsWhileItsDocumentChanges) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = ui::makeSystemTextMeasurer();
  RunningServer running(cli::previewHandlers({&widgets.front(), measurer.get(), sys::Date(819126000)}), offerState);
  testing_support::RawConnection page(running.port());
  page.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_NE(page.receiveUntil(std::chrono::seconds(10), "id: 1\n").find("id: 1\n"), std::string::npos);

  constexpr int clients = 4, requests = 4, edits = 20;
  std::vector<int> answered(clients, 0);
  StartingLine line(clients + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      testing_support::HttpClient client(running.port());
      line.wait();
      for (int i = 0; i < requests; ++i) {
        const std::string body = R"({"document": )" + offerState + R"(, "at": )" +
                                 std::to_string(819126000 + 60 * (t * requests + i)) +
                                 (t % 2 == 0 ? R"(, "pictures": false})" : "}");
        const auto res = t % 2 == 0 ? client.post("/api/render", body, "application/json")
                                    : client.post("/api/check", body, "application/json");
        if (res && res->status == 200) ++answered[static_cast<std::size_t>(t)];
        if (const auto document = client.get("/api/document"); document && document->status == 200)
          ++answered[static_cast<std::size_t>(t)];
      }
    });
  }
  threads.emplace_back([&] {
    line.wait();
    for (int i = 0; i < edits; ++i)
      (*running).publish(offerState + std::string(static_cast<std::size_t>(i + 1), ' '));
  });
  for (std::thread& t : threads)
    t.join();
  for (int t = 0; t < clients; ++t)
    EXPECT_EQ(answered[static_cast<std::size_t>(t)], 2 * requests) << "client " << t;
  // The page hears of the last edit, whichever it heard before.
  const std::string last = "id: " + std::to_string(edits + 1) + "\n";
  EXPECT_NE(page.receiveUntil(std::chrono::seconds(10), last).find(last), std::string::npos);
  EXPECT_EQ((*running).version(), static_cast<std::uint64_t>(edits + 1));
}

// Stopped while one frame is drawn and more wait: what waits is answered 503
// at once, the frame being drawn is answered, and run() returns in time.
TEST(Threads, PreviewServerStopsUnderLoadAnsweringWhatWaits) {
  testing_support::Gate gate;
  RunningServer running(gate.handlers(), "{}", server::Limits{.workers = 1, .queuedRequests = 8});
  constexpr int waiting = 4;
  std::vector<std::unique_ptr<testing_support::RawConnection>> clients;
  for (int i = 0; i <= waiting; ++i) {
    clients.push_back(std::make_unique<testing_support::RawConnection>(running.port()));
    clients.back()->send("POST /api/render HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
    if (i == 0) {
      ASSERT_TRUE(gate.arrived(1, std::chrono::seconds(10)));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::thread stopping([&] { EXPECT_LT(running.stop(), std::chrono::seconds(2)); });
  for (int i = 1; i <= waiting; ++i) {
    const std::string answer = clients[static_cast<std::size_t>(i)]->receive(std::chrono::seconds(2));
    EXPECT_EQ(testing_support::statusOf(answer), 503) << answer;
    EXPECT_NE(answer.find("server.busy"), std::string::npos);
  }
  gate.open();
  EXPECT_EQ(testing_support::statusOf(clients.front()->receive(std::chrono::seconds(2))), 200);
  stopping.join();
}

// The push service's own threads: the I/O thread reads four connections'
// requests and hands each push to the session's thread, which answers it
// and says what the phone made of it to the terminal's thread, while the
// answers go back to the I/O thread; then the service is stopped while they
// are under way, and the session finishes what it was handed.
TEST(Threads, PushServiceAnswersEveryConnectionFromItsSessionsThread) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  simulator::SessionSettings settings;
  settings.today = sys::Date::fromUnix(1797433200);
  settings.startedAt = 1797433200;
  settings.preview = true;
  simulator::PushSession session(widgets.front(), settings);
  std::ostringstream out, err;
  cli::TerminalQueue terminal(out, err);
  std::atomic<int> pushes{0}, finished{0};
  const auto answered = [&](simulator::session::Effects effects) {
    server::push::Verdict verdict;
    for (simulator::session::Effect& e : effects) {
      if (auto* a = std::get_if<simulator::session::Answer>(&e)) verdict.status = a->status;
      if (auto* p = std::get_if<simulator::session::Print>(&e)) terminal.say(std::move(p->out));
    }
    return verdict;
  };
  server::push::PushHandlers handlers{
      .push =
          [&](server::push::Submitted s) {
            ++pushes;
            return answered(
                session.handle(simulator::session::Push{0, s.connection, s.stream, s.apnsId, s.token, s.bundleId,
                                                        s.body, s.headers, s.priority, s.expiration, s.receivedAt}));
          },
      .tokens = [&](double) { return std::string("{}"); },
      .refused =
          [&](const server::push::Answered& a) {
            answered(session.handle(simulator::session::Refusal{a.apnsId, a.path, a.status, a.reason, a.detail,
                                                                a.receivedAt, a.headers, a.dropped}));
          },
      .tick = [&](double now) { answered(session.handle(simulator::session::Tick{now})); },
      .nextWake = [] { return std::optional<double>(); },
      .finish = [&](double) { ++finished; },
      .now = [] { return 1797433200.0; },
  };
  server::push::PushServerOptions options;
  options.plaintext = true;
  options.service.sessionThread = true;
  const std::unique_ptr<server::push::PushServer> service = server::push::makePushServer(handlers, options);
  const int port = service->bind("127.0.0.1", 0);
  std::thread running([&] { service->run(); });
  // A client's bytes as nghttp sent them: a preface, settings, and requests
  // on several streams at once.
  std::ifstream seed(std::string(OFFER_FUZZ_DIR) + "/corpus/push/parallel-streams", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  constexpr int clients = 4;
  std::vector<std::size_t> heard(clients, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      testing_support::RawConnection connection(port);
      connection.send(bytes);
      heard[static_cast<std::size_t>(t)] = connection.receive(std::chrono::milliseconds(1500)).size();
    });
  }
  for (std::thread& t : threads)
    t.join();
  service->stop();
  running.join();
  for (int t = 0; t < clients; ++t)
    EXPECT_GT(heard[static_cast<std::size_t>(t)], 0u) << "client " << t;
  EXPECT_GT(pushes.load(), 0);
  EXPECT_EQ(finished.load(), 1) << "the session is finished once, when the service stops";
  terminal.stop();
  EXPECT_FALSE(out.str().empty());
}

} // namespace
