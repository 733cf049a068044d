#pragma once

#include "server/push/h2_session.hpp"
#include "server/push/provider_api.hpp"
#include "server/push/tls_files.hpp"
#include "simulator/rules.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The push service's listening side: HTTP/2 over TLS (ALPN h2), or
// cleartext HTTP/2 with prior knowledge, on the preview server's I/O layer
// (Asio). One I/O thread carries every connection; a request is answered as
// its stream ends, so a connection costs its buffers and its open streams.
namespace server::push {

// A rulebook row's seconds as a deadline.
constexpr std::chrono::milliseconds seconds(double s) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(s * 1000));
}

struct PushServerOptions {
  using Clock = std::chrono::steady_clock;
  bool plaintext = false;
  // Where the certificate authority and the server's certificate are kept.
  std::string tlsDir;
  ServiceOptions service;
  // The key that verifies provider tokens' signatures, as its .p8 file
  // holds it (PEM); empty: signatures are not verified.
  std::string authKeyPem;
  SessionLimits session;
  // A connection that has sent no request whole for this long is said
  // goodbye to with GOAWAY and closed, whatever streams it holds open.
  std::chrono::milliseconds idle = seconds(simulator::rules::pushIdleSeconds);
  // A TLS handshake not done within this is closed.
  std::chrono::milliseconds handshake = seconds(simulator::rules::pushHandshakeSeconds);
  // Connections held at once, handshakes among them.
  std::size_t connections = simulator::rules::pushConnections;
  std::size_t handshakes = simulator::rules::pushHandshakes;
  // Past a cap, a newcomer takes the place of the connection longest without
  // a request whole (of the oldest handshake), once it has gone this long without.
  std::chrono::milliseconds giveWayAfter = seconds(simulator::rules::pushGiveWaySeconds);
  // A stream whose request is not whole this long after it began, or whose
  // answer is not taken this long after it was given, is reset; a connection
  // whose peer has not taken what it was sent this long after, closed.
  std::chrono::milliseconds stall = seconds(simulator::rules::pushStallSeconds);
  // The deadlines are read off this clock (none: the steady clock) each
  // `tick`, and `swept` is called on the I/O thread after each look: tests
  // move the clock by hand and wait for the service to have seen it.
  std::function<Clock::time_point()> clock = nullptr;
  std::chrono::milliseconds tick{100};
  std::function<void()> swept = nullptr;
};

class PushServer {
public:
  virtual ~PushServer() = default;
  // Binds `host`:`port` (0: any free one) and answers the port; throws a
  // StartError (server/preview_server.hpp) when it cannot.
  virtual int bind(const std::string& host, int port) = 0;
  // Serves until stop().
  virtual void run() = 0;
  // From any thread, before run() too.
  virtual void stop() = 0;
  // The certificate files, when it speaks TLS.
  virtual const TlsFiles& tls() const = 0;
  virtual bool verifiesSignatures() const = 0;
};

// Throws a StartError when the certificate files cannot be found or made.
std::unique_ptr<PushServer> makePushServer(PushHandlers handlers, PushServerOptions options);

} // namespace server::push
