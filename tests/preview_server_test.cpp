// The preview's server over real sockets on 127.0.0.1: what each address
// answers, the event stream, and eight clients scrubbing at once.
#include "cli/preview_server.hpp"
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "http_client.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "server/worker_pool.hpp"
#include "server_test_support.hpp"
#include "simulator/findings/codes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <compare>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <ratio>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace sys = platform::system;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Resident memory of this process, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

using testing_support::HttpClient;
using testing_support::RawConnection;
using testing_support::statusOf;

class PreviewServerTest : public ::testing::Test {
protected:
  std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  std::shared_ptr<const platform::toolkit::TextMeasurer> measurer = platform::toolkit::makeSystemTextMeasurer();
  std::string scenario = testing_support::exampleText("scenario-ends-cleanly.json");
  std::unique_ptr<server::PreviewServer> server;
  std::thread running;
  int port = 0;

  void SetUp() override {
    // A client that hangs up mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    server = server::makePreviewServer(
        cli::previewHandlers({&widgets.front(), measurer.get(), *sys::Date::parseISO8601("2026-12-16T15:00:00Z")}),
        "scenario.json", scenario);
    // Bound, the socket listens: connections made before run() starts wait
    // to be accepted.
    port = server->bind("127.0.0.1", 0);
    running = std::thread([this] { server->run(); });
  }

  void TearDown() override {
    server->stop();
    running.join();
  }

  HttpClient client() const { return HttpClient(port); }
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
      {"GET", "/api/options", "", 200, "application/json", nullptr},
      {"POST", "/api/save", Json{{"text", "{}"}, {"version", 1}}.dump(), 404, "application/json", "request.notFound"},
      // A comparison carries a picture, over a frame's limit and within its own.
      {"POST", "/api/compare",
       Json{{"document", scenario}, {"presentation", "lock-screen"}, {"overlay", std::string(96 * 1024, 'A')}}.dump(),
       422, "application/json", "compare.unreadable"},
  };
  HttpClient c = client();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    const auto res = std::string(k.method) == "GET" ? c.get(k.path) : c.post(k.path, k.body, "application/json");
    // Any answer is better than none; the server may close a connection whose body it refused.
    ASSERT_TRUE(res) << c.error();
    if (k.status == 0) {
      EXPECT_GE(res->status, 400);
      EXPECT_LT(res->status, 500);
    } else {
      EXPECT_EQ(res->status, k.status) << res->body.substr(0, 300);
    }
    EXPECT_EQ(res->header("Content-Type"), k.contentType);
    // Neither the page nor any answer is shown framed in another site's page.
    EXPECT_EQ(res->header("X-Frame-Options"), "DENY");
    EXPECT_NE(res->header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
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
  const auto rebound = c.get("/api/document", {{"Host", "attacker.example:" + std::to_string(port)}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->body.find("50% OFF"), std::string::npos);
  const auto page = c.get("/");
  ASSERT_TRUE(page);
  // Nothing on the page may be fetched from anywhere but this server.
  EXPECT_NE(page->header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page->body.find("http://"), std::string::npos);
  EXPECT_EQ(page->body.find("https://"), std::string::npos);
}

TEST_F(PreviewServerTest, EventStreamTellsAnOpenPageOfEachNewDocument) {
  RawConnection page(port);
  page.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The document on connecting, then each new one.
  std::string received = page.receiveUntil(std::chrono::seconds(10), "event: document\nid: 1\n");
  EXPECT_EQ(statusOf(received), 200) << received.substr(0, 300);
  EXPECT_NE(received.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(received.find("event: document\nid: 1\n"), std::string::npos);
  std::string edited = scenario;
  edited.replace(edited.find("50% OFF"), 7, "75% OFF");
  server->publish(edited);
  received += page.receiveUntil(std::chrono::seconds(10), "75% OFF");
  EXPECT_NE(received.find("id: 2\n"), std::string::npos);
  EXPECT_NE(received.find("75% OFF"), std::string::npos);
  server->publish(edited); // the same text again is no news
  server->publish(scenario);
  received += page.receiveUntil(std::chrono::seconds(10), "id: 3\n");
  EXPECT_NE(received.find("id: 3\n"), std::string::npos);
  EXPECT_EQ(received.find("id: 4"), std::string::npos);
}

// What a web page, a script or a careless client can send: each is answered
// at once with a refusal of its own, never a crash, a hang or an amplified
// answer, and the server answers the next request as before.
TEST_F(PreviewServerTest, HostileRequestsAreRefusedEachWithItsStatus) {
  // Each asks the server to close after its answer, so the answer is all that arrives.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  auto post = [&](const std::string& headers, const std::string& body) {
    return "POST /api/render HTTP/1.1\r\n" + host + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const std::string gzipped = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + std::string(64, '\0');
  std::string chunks;
  for (int i = 0; i < 80; ++i)
    chunks += "400\r\n" + std::string(1024, ' ') + "\r\n";
  std::string ranges = "bytes=0-0";
  for (int i = 1; i < 1000; ++i)
    ranges += "," + std::to_string(i) + "-" + std::to_string(i);
  const std::string latin1 = R"({"document": {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "caf)"
                             "\xe9"
                             R"("}})";
  const Json own{{"document", scenario}, {"pictures", false}};
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"a path of a byte that is not UTF-8", "GET /%ff HTTP/1.1\r\n" + host + "\r\n", 404, "request.notFound"},
      {"a path of a broken sequence", "GET /api/events%c3%28 HTTP/1.1\r\n" + host + "\r\n", 404, "request.notFound"},
      {"a raw byte in the path", "GET /\xff\xfe HTTP/1.1\r\n" + host + "\r\n", 0, nullptr},
      {"another name for this machine", "GET /api/document HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n",
       403, "request.host"},
      {"no name at all", "GET /api/document HTTP/1.1\r\nConnection: close\r\n\r\n", 403, "request.host"},
      {"another loopback address", "GET /api/document HTTP/1.1\r\nHost: 127.0.0.2\r\nConnection: close\r\n\r\n", 200,
       nullptr},
      {"loopback's short form", "GET /api/document HTTP/1.1\r\nHost: 127.1:8765\r\nConnection: close\r\n\r\n", 200,
       nullptr},
      {"a page of another origin", post("Origin: http://evil.example\r\nContent-Type: text/plain\r\n", own.dump()), 403,
       "request.origin"},
      {"an opaque origin", post("Origin: null\r\n", own.dump()), 403, "request.origin"},
      {"the page's own origin", post("Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n", own.dump()), 200,
       nullptr},
      {"a PUT without a body", "PUT /api/render HTTP/1.1\r\n" + host + "\r\n", 405, "request.method"},
      {"a PATCH without a body", "PATCH /api/check HTTP/1.1\r\n" + host + "\r\n", 405, "request.method"},
      {"a POST without a length", "POST /api/check HTTP/1.1\r\n" + host + "\r\n", 411, "request.length"},
      {"both framings", post("Transfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400, "request.framing"},
      {"two lengths", "POST /api/check HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400,
       "request.framing"},
      {"a compressed body", post("Content-Encoding: gzip\r\n", gzipped), 415, "request.encoding"},
      {"a chunked body past the limit",
       "POST /api/render HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n", 413,
       "request.tooLarge"},
      {"a form of 20 KB, as curl -d sends",
       post("Content-Type: application/x-www-form-urlencoded\r\n", std::string(20000, 'x')), 400,
       "request.invalidJSON"},
      {"a thousand ranges", "GET / HTTP/1.1\r\n" + host + "Range: " + ranges + "\r\n\r\n", 0, nullptr},
      {"a document that is not UTF-8", post("Content-Type: application/json\r\n", latin1), 422, "payload.invalidJSON"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RawConnection c(port);
    ASSERT_TRUE(c.connected());
    const auto start = Clock::now();
    c.send(k.request);
    const std::string answer = c.receive(std::chrono::seconds(3));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "answered only when the connection timed out";
    const int status = statusOf(answer);
    if (k.status == 0) {
      EXPECT_GE(status, 200) << answer.substr(0, 200);
    } else {
      EXPECT_EQ(status, k.status) << answer.substr(0, 300);
    }
    const std::size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << answer.substr(0, 300);
    EXPECT_NE(answer.substr(0, headEnd).find("Cache-Control: no-store"), std::string::npos);
    // Never more than the page itself (under 128 KB) and its document, whatever was asked.
    EXPECT_LT(answer.size(), 128u * 1024);
    if (k.code != nullptr) {
      const std::string body = answer.substr(headEnd + 4);
      ASSERT_TRUE(Json::accept(body)) << body.substr(0, 300);
      EXPECT_EQ(Json::parse(body).at("diagnostics")[0].at("code"), k.code);
    }
    const auto next = client().get("/api/document");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
  }
}

// Slow clients and open pages cannot starve the rest: a connection costs a
// socket, not a thread, event streams are held apart from the requests being
// answered, and a request must arrive whole within its deadline.
TEST_F(PreviewServerTest, SlowClientsAndOpenStreamsLeaveRoomForOthers) {
  std::vector<std::unique_ptr<RawConnection>> streams, slow;
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    streams.back()->send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  // Two hundred clients, each with the start of a request and no more: half
  // trickle a head, half a body.
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send(i % 2 == 0 ? "GET /api/document HTTP/1.1\r\nX-Slow: "
                                 : "POST /api/check HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"docu");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Others are answered as ever, a frame among them.
  const auto start = Clock::now();
  RawConnection other(port);
  other.send("GET /api/document HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusOf(other.receive(std::chrono::seconds(3))), 200);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  const auto checked = client().post("/api/check", Json{{"document", scenario}}.dump(), "application/json");
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->status, 200);
  // Every open page has the document, and hears of a new one.
  EXPECT_NE(streams.front()->receiveUntil(std::chrono::seconds(2), "event: document").find("event: document"),
            std::string::npos);
  std::string edited = scenario;
  edited.replace(edited.find("50% OFF"), 7, "75% OFF");
  server->publish(edited);
  EXPECT_NE(streams.back()->receiveUntil(std::chrono::seconds(2), "75% OFF").find("75% OFF"), std::string::npos);
  // The slow ones are answered at their deadline and closed.
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, slow.size() - 1}) {
    const std::string answer = slow[i]->receive(std::chrono::seconds(7));
    EXPECT_EQ(statusOf(answer), 400) << i;
    EXPECT_NE(answer.find("request.incomplete"), std::string::npos) << answer;
    EXPECT_TRUE(slow[i]->closedByPeer()) << i;
  }
  const auto after = client().get("/api/document");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

// Each of the server's caps refuses the next connection, stream or request
// at once, with a 503 saying so, and makes room again once what held it is
// gone. The caps are made small, and the renders held back, to reach each.
TEST(PreviewServerLimits, EachCapRefusesTheNextAtOnceAndMakesRoomAgain) {
  const std::string render = "POST /api/render HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
  const std::string events = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    const char* name;
    server::Limits limits;
    std::string holder; // sent by each connection that fills the cap
    int holders;
    std::string probe;
  };
  const Case cases[] = {
      {"connections",
       {.connections = 8},
       "GET /api/document HTTP/1.1\r\nX-Slow: ",
       8,
       "GET /api/document HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
      {"event streams", {.streams = 2}, events, 2, events},
      {"requests drawn or waiting", {.workers = 1, .queuedRequests = 2}, render, 2, render},
      {"pictures sent to compare",
       {.uploads = 1},
       "POST /api/compare HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n{\"overlay\": \"",
       1,
       "POST /api/compare HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::Gate gate;
    testing_support::RunningServer running(gate.handlers(), "{}", k.limits);
    std::vector<std::unique_ptr<RawConnection>> holders;
    for (int i = 0; i < k.holders; ++i) {
      holders.push_back(std::make_unique<RawConnection>(running.port()));
      holders.back()->send(k.holder);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    RawConnection refused(running.port());
    refused.send(k.probe);
    const std::string answer = refused.receiveUntil(std::chrono::seconds(2), "server.busy");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(statusOf(answer), 503) << answer.substr(0, 300);
    EXPECT_NE(answer.find("server.busy"), std::string::npos);
    EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos);

    gate.open();
    holders.clear();
    int status = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(3); status != 200 && Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      RawConnection again(running.port());
      again.send(k.probe);
      status = statusOf(again.receiveUntil(std::chrono::seconds(2), "\r\n\r\n"));
    }
    EXPECT_EQ(status, 200);
  }
}

// A body is measured against its own address's limit before any of it is
// read: a frame's 64 KB, a comparison's picture's 16 MB.
TEST(PreviewServerLimits, EachAddressRefusesABodyOverItsOwnLimitBeforeReadingIt) {
  testing_support::Gate gate;
  gate.open();
  testing_support::RunningServer running(gate.handlers(), "{}");
  for (const auto& [path, length, status] :
       {std::tuple{"/api/render", 70 * 1024, 413}, std::tuple{"/api/compare", 70 * 1024, 100},
        std::tuple{"/api/compare", 17 * 1024 * 1024, 413}}) {
    SCOPED_TRACE(std::string(path) + " " + std::to_string(length));
    RawConnection c(running.port());
    c.send(std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n");
    EXPECT_EQ(statusOf(c.receiveUntil(std::chrono::seconds(2), "\r\n\r\n")), status);
  }
}

// The page's Save: the served document replaced with the editor's text, and
// every open page told; refused, with nothing written, when the file changed
// since the version the text was made from, or when writing fails.
TEST(PreviewServerSave, ASaveIsPublishedToEveryPageUnlessTheFileChangedSince) {
  testing_support::Gate gate;
  gate.open();
  server::PreviewHandlers handlers = gate.handlers();
  std::vector<std::string> written;
  bool failing = false;
  handlers.save = [&](const std::string& text) -> server::SaveOutcome {
    if (failing) return {500, simulator::code("save.failed"), "cannot write test.json: No space left on device"};
    written.push_back(text);
    return {};
  };
  testing_support::RunningServer running(std::move(handlers), "{\"v\": 1}");
  RawConnection page(running.port());
  page.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_NE(page.receiveUntil(std::chrono::seconds(2), "id: 1\n").find("id: 1\n"), std::string::npos);

  HttpClient c(running.port());
  const auto saved = c.post("/api/save", Json{{"text", "{\"v\": 2}"}, {"version", 1}}.dump(), "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(Json::parse(saved->body).at("version"), 2);
  EXPECT_EQ(written, std::vector<std::string>{"{\"v\": 2}"});
  const std::string heard = page.receiveUntil(std::chrono::seconds(2), "id: 2\n");
  EXPECT_NE(heard.find("{\\\"v\\\": 2}"), std::string::npos) << heard;

  struct Case {
    const char* name;
    Json body;
    bool failing;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"made from a version since replaced", {{"text", "{\"v\": 3}"}, {"version", 1}}, false, 409, "save.conflict"},
      {"no text", {{"version", 2}}, false, 400, "request.typeMismatch"},
      {"a key no save has",
       {{"text", "{}"}, {"version", 2}, {"path", "/etc/passwd"}},
       false,
       400,
       "request.unknownKey"},
      {"the disk full", {{"text", "{\"v\": 3}"}, {"version", 2}}, true, 500, "save.failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    failing = k.failing;
    const auto refused = c.post("/api/save", k.body.dump(), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, k.status) << refused->body;
    EXPECT_EQ(Json::parse(refused->body).at("diagnostics").at(0).at("code"), k.code);
  }
  EXPECT_EQ(written.size(), 1u) << "a refused save wrote nothing";
  EXPECT_EQ(running->version(), 2u);
}

// An open page that stops reading costs the server at most its backlog: past
// it, what waits is dropped and the page is told why in one last event before
// its stream ends, while other pages go on hearing of every edit.
TEST(PreviewServerLimits, APageThatStopsReadingIsDroppedWithALastEventSayingWhy) {
  testing_support::Gate gate;
  testing_support::RunningServer running(gate.handlers(), "{}", {.streamBacklogBytes = 64 * 1024});
  const std::string events = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  RawConnection stalled(running.port(), 4096), reading(running.port());
  stalled.send(events);
  reading.send(events);
  ASSERT_NE(reading.receiveUntil(std::chrono::seconds(2), "id: 1\n").find("id: 1\n"), std::string::npos);
  std::string heard;
  for (int edit = 0; edit < 40; ++edit) {
    running->publish("{\"edit\": " + std::to_string(edit) + ", \"padding\": \"" + std::string(20000, 'x') + "\"}");
    heard += reading.receiveUntil(std::chrono::seconds(2), "id: " + std::to_string(edit + 2) + "\n");
  }
  EXPECT_NE(heard.find("id: 41\n"), std::string::npos) << "the reading page missed an edit";
  EXPECT_EQ(heard.find("event: dropped"), std::string::npos);

  const std::string late = stalled.receive(std::chrono::seconds(4));
  EXPECT_TRUE(stalled.closedByPeer()) << late.size() << " bytes";
  const std::size_t last = late.rfind("event: ");
  ASSERT_NE(last, std::string::npos) << late.substr(0, 300);
  EXPECT_EQ(late.substr(last, 15), "event: dropped\n") << late.substr(last, 100);
  EXPECT_NE(late.find("too slowly", last), std::string::npos) << late.substr(last, 300);
  EXPECT_EQ(late.find("id: 41\n"), std::string::npos) << "the stalled page was sent every edit";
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
        HttpClient c = client();
        std::mt19937 random(static_cast<unsigned>(t));
        // From before the start to past the dismissal.
        std::uniform_real_distribution<double> instant(819124000, 819140000);
        for (int i = 0; i < requests && Clock::now() < deadline; ++i) {
          const Json request{{"document", scenario}, {"at", instant(random)}};
          const auto start = Clock::now();
          const auto res = c.post("/api/render", request.dump(), "application/json");
          each[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (!res || res->status != 200) ++failures[t];
        }
      });
    }
    for (std::thread& t : threads)
      t.join();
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
  auto at = [&](double share) {
    return all[std::min(all.size() - 1, static_cast<std::size_t>(share * static_cast<double>(all.size())))];
  };
  std::printf(
      "%zu frames of four presentations from %d clients: p50 %.1f ms, p99 %.1f ms; resident %ld → %ld → %ld KiB\n",
      all.size(), clients, at(0.5), at(0.99), before, between, after);
  // Flat: a second round as long as the first adds nothing much.
  EXPECT_LT(after - between, 16 * 1024) << "resident memory grew by " << (after - between)
                                        << " KiB in the second round";
}

// What drawing kept goes back once the pool has been quiet a while after
// work, once for each quiet spell, never while a job is drawn and never
// for a pool that has done nothing.
TEST(PreviewServerLimits, APoolGivesBackWhatDrawingKeptOnceQuietAfterWork) {
  std::atomic<int> rests{0};
  std::atomic<bool> drawing{false}, restedWhileDrawing{false};
  server::WorkerPool pool(
      2, 8, server::threadStackBytes,
      [&] {
        if (drawing) restedWhileDrawing = true;
        ++rests;
      },
      std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(rests, 0) << "rested before any work";
  for (int spell = 1; spell <= 2; ++spell) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(pool.submit([&](bool) {
        drawing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        drawing = false;
      }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(rests, spell);
  }
  EXPECT_FALSE(restedWhileDrawing);
  pool.stop();
}

} // namespace
