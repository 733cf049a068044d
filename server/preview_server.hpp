#pragma once

#include "simulator/findings/codes.hpp"
#include "simulator/preview/preview.hpp"
#include "simulator/rules.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

// The preview's web server: the page, the requests it makes of the simulator,
// and the stream that tells every open page the file changed. It reads no
// file itself; `serve` hands it the document's text.
//
// Connections are read and written on one I/O thread, event-driven, so a
// client that trickles its bytes costs a socket and a buffer, never a thread;
// frames are drawn on a small pool of workers; open pages' event streams are
// held by a thread of their own. What it asks of the simulator is handed to
// it as functions rather than linked in, so the module `serve` opens holds
// no second copy of the simulator (or of its font lock).
namespace server {

// Rendering is the deepest work a thread of the server does; glibc's 8 MB
// default would make a few threads take as much address space as drawing.
inline constexpr std::size_t threadStackBytes = std::size_t{1} << 20;

// Drawing is all CPU, but each drawing thread holds a frame's memory and
// the text library's caches of its own: their number is the rulebook's,
// whatever the machine, so what the preview holds is the same on every
// machine. A machine with fewer cores gets fewer, down to two.
inline std::size_t previewWorkers() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, simulator::rules::previewWorkers);
}

// What one server holds at once, and how long it waits. Tests give smaller
// ones to reach a limit with a handful of clients.
struct Limits {
  // Open connections, whatever they are doing; one more is answered 503 at
  // once. A slow client costs a socket and its buffers here, not a thread.
  std::size_t connections = 512;
  // Threads that draw frames and check documents.
  std::size_t workers = previewWorkers();
  // Requests drawn or waiting for a worker; one more is answered 503 at once
  // rather than queued behind a burst.
  std::size_t queuedRequests = 64;
  // Open pages' event streams.
  std::size_t streams = 256;
  // A request's line, headers and body must arrive within this, however
  // slowly they trickle in; a connection may then wait this long for its
  // next request, and an answer must be taken within this.
  std::chrono::milliseconds requestDeadline{5000};
  std::chrono::milliseconds keepAliveIdle{5000};
  std::chrono::milliseconds writeDeadline{5000};
  std::size_t requestLineBytes = 8 * 1024;
  std::size_t headBytes = 16 * 1024;
  std::size_t bodyBytes = simulator::previewBodyLimit;
  // A comparison carries a picture, and may be larger: this many such
  // bodies are read or held at once, and one more is answered 503.
  std::size_t uploadBytes = simulator::rules::previewUploadLimit;
  std::size_t uploads = 2;
  std::size_t requestsPerConnection = 100;
  // A page that falls this far behind (what it was sent and did not read,
  // with the documents that newer ones replaced before it could) is
  // dropped, with a last event saying why.
  std::size_t streamBacklogBytes = std::size_t{1} << 20;
  // A quiet stream is told it is still there this often, so proxies and
  // browsers do not take it for dead.
  std::chrono::milliseconds streamKeepAlive{15000};
  // No request drawn for this long, and what was kept for the next goes back.
  std::chrono::milliseconds idleAfter{2000};
  // Once stopped, what is being answered gets this long to go out.
  std::chrono::milliseconds stopGrace{1500};
};

// What the server takes beside drawing: its threads' stacks, each
// connection's buffers at their caps, and room for the answers in flight.
constexpr std::size_t addressSpace(const Limits& limits) {
  return (limits.workers + 2) * threadStackBytes + limits.connections * (limits.headBytes + limits.bodyBytes) +
         limits.uploads * limits.uploadBytes + (std::size_t{32} << 20);
}

// What became of writing the served file: 200, or a status with a finding's
// code and message.
struct SaveOutcome {
  int status = 200;
  simulator::Code code = simulator::code("save.failed");
  std::string message = {};
};

struct PreviewHandlers {
  std::function<simulator::PreviewAnswer(std::string_view body)> render;
  std::function<simulator::PreviewAnswer(std::string_view body)> check;
  std::function<simulator::PreviewAnswer(std::string_view body)> compare = {};
  // Replaces the served file with the page's text, whole or not at all;
  // none when the server serves no file (the bundled example).
  std::function<SaveOutcome(const std::string& text)> save = {};
  // GET /api/options: what the page may ask for (a JSON object's text).
  std::string options = "{}";
  // The body of a refusal the server makes itself, with one finding.
  std::function<std::string(std::string_view code, std::string message)> refusal;
  // Why the served text cannot be read as the device would read it at all
  // (bytes that are not UTF-8), or nothing.
  std::function<std::string(const std::string& text)> textProblem;
  // Called when nothing has been drawn for a while (Limits::idleAfter): what
  // drawing kept for the next request can go back to the system.
  std::function<void()> idle;
  // What the page is told besides the document: the devices it may choose
  // from, the default one and the system version (a JSON object).
  nlohmann::ordered_json facts;
};

// The HTTP status each outcome of a request is answered with.
constexpr int statusOf(simulator::PreviewOutcome outcome) {
  switch (outcome) {
  case simulator::PreviewOutcome::answered: return 200;
  case simulator::PreviewOutcome::badRequest: return 400;
  case simulator::PreviewOutcome::tooLarge: return 413;
  case simulator::PreviewOutcome::cannotShow:
  case simulator::PreviewOutcome::notShown: return 422;
  case simulator::PreviewOutcome::busy: return 503;
  }
  return 500;
}

// Why the server cannot start. Thrown from the module and caught by the tool,
// so its type is visible across that boundary.
struct [[gnu::visibility("default")]] StartError : std::runtime_error {
  // portInUse: another program listens on the port asked for.
  enum class Kind { cannotListen, portInUse, noResources };
  StartError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
  Kind kind;
};

class PreviewServer {
public:
  virtual ~PreviewServer() = default;
  // Binds `host`:`port`, port 0 for any free one, and answers the port;
  // throws a StartError when it cannot. Everything the server needs to
  // answer (its threads) is ready when this returns.
  virtual int bind(const std::string& host, int port) = 0;
  // Whether every address it listens on is this machine's loopback.
  virtual bool loopback() const = 0;
  // Answers requests until stop().
  virtual void run() = 0;
  // From any thread, a signal's waiter included, and before run() too: what
  // is queued is answered 503, open event streams end, and run() returns
  // within about two seconds.
  virtual void stop() = 0;
  // The document changed on disk: every open page hears of it, with
  // `facts` (an object, or null for none) merged into what it is told: the
  // push service's log of answers, which is no part of the document.
  virtual void publish(std::string text, nlohmann::ordered_json facts = nullptr) = 0;
  virtual std::uint64_t version() const = 0;
  // Answers the bytes of one connection's requests as they would be answered
  // on the socket, through the same reading, checks, routes and workers, on
  // a thread with the server's own stack: every answer's bytes, in order.
  // An event stream is answered whole, as the document. For tests and
  // fuzzing of the HTTP handling; needs no bind.
  virtual std::string exchange(std::string_view request) = 0;
};

// `source` names the document for the page ("examples/offer-state.json").
std::unique_ptr<PreviewServer> makePreviewServer(PreviewHandlers handlers, std::string source, std::string text,
                                                 Limits limits = {});

} // namespace server
