#pragma once

#include "simulator/device/device.hpp"
#include "simulator/preview/preview.hpp"
#include "platform/system/version.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The preview's web server: the page, the requests it makes of the simulator,
// and the stream that tells every open page the file changed. It reads no
// file itself; `serve` hands it the document's text.
//
// The server lives in a module of its own that `serve` opens when it starts:
// the HTTP library brings TLS, compression and their start-up cost, which no
// other command should pay. So the server is reached through an interface,
// and what it asks of the simulator is handed to it as functions rather than
// linked in, which keeps one copy of the simulator (and of its font lock) in
// the process.
namespace cli {

// What one server answers at once. Every connection being answered has a
// thread of its own, so one more than this is refused at once (503) rather
// than queued behind slow clients; a page needs a few, scrubbing clients one
// each.
inline constexpr std::size_t connectionCap = 64;
// Rendering is the deepest work a connection's thread does; glibc's 8 MB
// default would make the threads alone take 512 MB of address space.
inline constexpr std::size_t workerStackBytes = std::size_t{1} << 20;
// What the server takes beside drawing: its threads' stacks, and room for
// the answers in flight.
inline constexpr std::size_t previewServerAddressSpace = connectionCap * workerStackBytes + (std::size_t{32} << 20);

struct PreviewHandlers {
  std::function<simulator::PreviewAnswer(std::string_view body)> render;
  std::function<simulator::PreviewAnswer(std::string_view body)> check;
  // The body of a refusal the server makes itself, with one finding.
  std::function<std::string(std::string code, std::string message)> refusal;
  // Why the served text cannot be read as the device would read it at all
  // (bytes that are not UTF-8), or nothing.
  std::function<std::string(const std::string& text)> textProblem;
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
  }
  return 500;
}

// The simulator's answers for the given settings, which must outlive them.
inline PreviewHandlers previewHandlers(simulator::PreviewSettings settings) {
  if (!settings.memory) settings.memory = simulator::makePreviewMemory();
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const simulator::DeviceProfile& d : simulator::deviceProfiles()) devices.push_back(d.name);
  return PreviewHandlers{
      .render = [settings](std::string_view body) { return simulator::previewRender(settings, body); },
      .check = [settings](std::string_view body) { return simulator::previewCheck(settings, body); },
      .refusal = [](std::string code, std::string message) {
        return simulator::refusalBody(std::move(code), std::move(message));
      },
      .textProblem = [](const std::string& text) { return simulator::textProblem(text); },
      .facts = {{"devices", devices},
                {"device", simulator::defaultDeviceProfile().name},
                {"systemVersion", platform::system::SystemVersion::defaultVersion.string()}},
  };
}

class PreviewServer {
public:
  virtual ~PreviewServer() = default;
  // Binds `host`:`port`, port 0 for any free one, and answers the port;
  // a failure to bind throws a Failure. Everything the server needs to
  // answer (its threads) is ready when this returns.
  virtual int bind(const std::string& host, int port) = 0;
  // Whether every address it listens on is this machine's loopback.
  virtual bool loopback() const = 0;
  // Answers requests until stop(), on a pool of threads.
  virtual void run() = 0;
  // From any thread, a signal's waiter included; open event streams end too.
  virtual void stop() = 0;
  // The document changed on disk: every open page hears of it.
  virtual void publish(std::string text) = 0;
  virtual std::uint64_t version() const = 0;
  // Answers the bytes of one connection's requests, in this thread, as they
  // would be answered on the socket: every answer's bytes, in order. For
  // tests and fuzzing of the HTTP handling; needs no bind.
  virtual std::string exchange(std::string_view request) = 0;
};

// `source` names the document for the page ("examples/offer-state.json").
std::unique_ptr<PreviewServer> makePreviewServer(PreviewHandlers handlers, std::string source, std::string text);

// The module's one entry, looked up by this name once it is opened.
using MakePreviewServerEntry = PreviewServer* (*)(PreviewHandlers* handlers, std::string* source, std::string* text);
inline constexpr const char* makePreviewServerEntryName = "offer_activity_make_preview_server";

} // namespace cli
