#pragma once

#include "simulator/preview.hpp"

#include <cstdint>
#include <memory>
#include <string>

// The preview's web server: the page, the requests it makes of the simulator,
// and the stream that tells every open page the file changed. It reads no
// file itself; `serve` hands it the document's text.
namespace cli {

class PreviewServer {
public:
  // `source` names the document for the page ("examples/offer-state.json").
  PreviewServer(simulator::PreviewSettings settings, std::string source, std::string text);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds `host`:`port`, port 0 for any free one, and answers the port;
  // a failure to bind throws a Failure.
  int bind(const std::string& host, int port);
  // Answers requests until stop(), on a pool of threads.
  void run();
  // From any thread, a signal's waiter included; open event streams end too.
  void stop();
  // The document changed on disk: every open page hears of it.
  void publish(std::string text);
  std::uint64_t version() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace cli
