#include "server/push/push_server.hpp"

#include "server/preview_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace server::push {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

constexpr unsigned char h2[] = {2, 'h', '2'};

// Lists its connections' count, so one past the cap is closed at once.
struct Shared {
  Shared(PushHandlers handlers, PushServerOptions options)
      : api(std::move(handlers), options.service), options(std::move(options)) {}
  ProviderApi api;
  PushServerOptions options;
  std::atomic<std::size_t> open{0};
};

tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(TlsStream& s) { return s.next_layer(); }

template <class Socket> class Connection : public std::enable_shared_from_this<Connection<Socket>> {
public:
  // The shared part is held by each connection: handlers still queued when
  // the server goes are destroyed after it.
  Connection(Socket socket, std::shared_ptr<Shared> shared)
      : socket_(std::move(socket)), owner_(std::move(shared)), shared_(*owner_),
        session_(shared_.api, shared_.options.session), timer_(lowest(socket_).get_executor()) {
    ++shared_.open;
  }
  ~Connection() { --shared_.open; }

  void start() {
    // Answers the session gives on its own thread are brought back here,
    // those that come together in one turn of the I/O thread.
    session_.answerLater([weak = this->weak_from_this(), later = later_, executor = lowest(socket_).get_executor()](
                             std::function<void(H2Session&)> job) {
      {
        const std::lock_guard lock(later->mutex);
        later->jobs.push_back(std::move(job));
        if (later->jobs.size() > 1) return;
      }
      asio::post(executor, [weak, later] {
        const auto self = weak.lock();
        std::vector<std::function<void(H2Session&)>> jobs;
        {
          const std::lock_guard lock(later->mutex);
          jobs.swap(later->jobs);
        }
        if (!self) return;
        for (auto& job : jobs)
          job(self->session_);
        self->flush();
      });
    });
    if constexpr (std::is_same_v<Socket, TlsStream>) {
      arm(shared_.options.handshake);
      socket_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](const boost::system::error_code& error) {
                                if (error) return self->close();
                                self->read();
                              });
    } else {
      read();
    }
  }

private:
  void arm(std::chrono::milliseconds after) {
    timer_.expires_after(after);
    timer_.async_wait([weak = this->weak_from_this()](const boost::system::error_code& error) {
      const auto self = weak.lock();
      if (error || !self) return;
      // Quiet, with nothing in flight: said goodbye to, as the service does.
      if (self->session_.openStreams() == 0) {
        self->closing_ = true;
        self->session_.goAway();
        self->flush();
        return;
      }
      self->arm(self->shared_.options.idle);
    });
  }

  void read() {
    arm(shared_.options.idle);
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                              if (error) return self->close();
                              if (!self->session_.receive(std::string_view(self->buffer_.data(), n)))
                                self->closing_ = true;
                              self->flush();
                              if (!self->closing_ && !self->session_.finished()) self->read();
                            });
  }

  void flush() {
    if (writing_) return;
    outgoing_ = session_.pending();
    if (outgoing_.empty()) {
      if (closing_ || session_.finished()) close();
      return;
    }
    writing_ = true;
    asio::async_write(socket_, asio::buffer(outgoing_),
                      [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
                        self->writing_ = false;
                        if (error) return self->close();
                        self->flush();
                      });
  }

  void close() {
    timer_.cancel();
    boost::system::error_code ignored;
    lowest(socket_).shutdown(tcp::socket::shutdown_both, ignored);
    lowest(socket_).close(ignored);
  }

  // Answers waiting for the I/O thread, shared with the session's thread.
  struct Later {
    std::mutex mutex;
    std::vector<std::function<void(H2Session&)>> jobs;
  };
  std::shared_ptr<Later> later_ = std::make_shared<Later>();
  Socket socket_;
  std::shared_ptr<Shared> owner_;
  Shared& shared_;
  H2Session session_;
  asio::steady_timer timer_;
  std::array<char, 16 * 1024> buffer_{};
  std::string outgoing_;
  bool writing_ = false;
  bool closing_ = false;
};

// The verifying key is read here, where the cryptography library is.
PushServerOptions keyed(PushServerOptions options) {
  if (options.authKeyPem.empty()) return options;
  try {
    options.service.key = VerifyKey::fromPem(options.authKeyPem);
  } catch (const std::exception& e) {
    throw StartError(StartError::Kind::noResources, std::string("--auth-key: ") + e.what());
  }
  return options;
}

class Server final : public PushServer {
public:
  Server(PushHandlers handlers, PushServerOptions options)
      : shared_(std::make_shared<Shared>(std::move(handlers), options)),
        tlsContext_(asio::ssl::context::tls_server), acceptor_(io_) {
    if (options.plaintext) return;
    try {
      tls_ = prepareTlsFiles(options.tlsDir);
    } catch (const std::exception& e) {
      throw StartError(StartError::Kind::noResources, std::string("the TLS files: ") + e.what());
    }
    SSL_CTX* context = tlsContext_.native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(context, tls_.serverCertificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls_.serverKey.c_str(), SSL_FILETYPE_PEM) != 1)
      throw StartError(StartError::Kind::noResources, "cannot use the certificate in " + tls_.folder);
    // HTTP/2 only, as the service: a client that does not offer h2 is refused in the handshake.
    SSL_CTX_set_alpn_select_cb(
        context,
        [](SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in, unsigned int inLength,
           void*) -> int {
          unsigned char* chosen = nullptr;
          if (SSL_select_next_proto(&chosen, outLength, h2, sizeof h2, in, inLength) != OPENSSL_NPN_NEGOTIATED)
            return SSL_TLSEXT_ERR_ALERT_FATAL;
          *out = chosen;
          return SSL_TLSEXT_ERR_OK;
        },
        nullptr);
  }

  int bind(const std::string& host, int port) override {
    boost::system::error_code error;
    const auto address = asio::ip::make_address(host, error);
    if (error) throw StartError(StartError::Kind::cannotListen, "not an address: " + host);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error == asio::error::address_in_use)
      throw StartError(StartError::Kind::portInUse, "cannot listen on " + host + ":" + std::to_string(port) +
                                                        ": the port is in use by another program");
    if (error)
      throw StartError(StartError::Kind::cannotListen,
                       "cannot listen on " + host + ":" + std::to_string(port) + ": " + error.message());
    accept();
    return acceptor_.local_endpoint().port();
  }

  void run() override {
    if (!stopped_) io_.run();
    // What was handed to the session is done before the service ends.
    shared_->api.drain();
  }

  void stop() override {
    stopped_ = true;
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      io_.stop();
    });
  }

  const TlsFiles& tls() const override { return tls_; }
  bool verifiesSignatures() const override { return shared_->api.verifiesSignatures(); }

private:
  void accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (!error) {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (shared_->open >= shared_->options.connections) {
          socket.close(ignored);
        } else if (shared_->options.plaintext) {
          std::make_shared<Connection<tcp::socket>>(std::move(socket), shared_)->start();
        } else {
          std::make_shared<Connection<TlsStream>>(TlsStream(std::move(socket), tlsContext_), shared_)->start();
        }
      }
      accept();
    });
  }

  asio::io_context io_{1};
  std::shared_ptr<Shared> shared_;
  asio::ssl::context tlsContext_;
  tcp::acceptor acceptor_;
  TlsFiles tls_;
  std::atomic<bool> stopped_{false};
};

} // namespace

std::unique_ptr<PushServer> makePushServer(PushHandlers handlers, PushServerOptions options) {
  return std::make_unique<Server>(std::move(handlers), keyed(std::move(options)));
}

} // namespace server::push
