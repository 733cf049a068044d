#pragma once

#include "server/push/h2_session.hpp"
#include "server/push/provider_api.hpp"
#include "server/push/tls_files.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// The push service's listening side: HTTP/2 over TLS (ALPN h2), or
// cleartext HTTP/2 with prior knowledge, on the preview server's I/O layer
// (Asio). One I/O thread carries every connection; a request is answered as
// its stream ends, so a connection costs its buffers and its open streams.
namespace server::push {

struct PushServerOptions {
  bool plaintext = false;
  // Where the certificate authority and the server's certificate are kept.
  std::string tlsDir;
  ServiceOptions service;
  // The key that verifies provider tokens' signatures, as its .p8 file
  // holds it (PEM); empty: signatures are not verified.
  std::string authKeyPem;
  SessionLimits session;
  // A connection with nothing in flight for this long is closed with GOAWAY.
  std::chrono::milliseconds idle{300'000};
  // A TLS handshake must be done within this.
  std::chrono::milliseconds handshake{10'000};
  std::size_t connections = 256;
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
