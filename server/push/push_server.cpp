#include "server/push/push_server.hpp"

#include "server/preview_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace server::push {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
using Clock = PushServerOptions::Clock;

constexpr unsigned char h2[] = {2, 'h', '2'};

// A connection as the door sees it, whatever carries it.
class Member : public std::enable_shared_from_this<Member> {
public:
  virtual ~Member() = default;
  // Acts on whichever of its deadlines `now` has passed.
  virtual void sweep(Clock::time_point now) = 0;
  // Said goodbye to and closed, for a newcomer.
  virtual void giveWay(Clock::time_point now) = 0;
  // When it last did something for its place: began, finished its
  // handshake, or sent a request whole.
  Clock::time_point since;
  bool handshaking = false;
  // On its way out: it holds no place a newcomer could want.
  bool leaving = false;
};

// What every connection shares: the service, the options, and who is in.
struct Shared {
  Shared(PushHandlers handlers, PushServerOptions options)
      : api(std::move(handlers), options.service), options(std::move(options)) {}
  Clock::time_point now() const { return options.clock ? options.clock() : Clock::now(); }
  ProviderApi api;
  PushServerOptions options;
  std::list<Member*> members;
  // Told when a connection goes, while the server is there to hear it.
  std::function<void()> freed;
};

tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(TlsStream& s) { return s.next_layer(); }

template <class Socket> class Connection final : public Member {
public:
  // The shared part is held by each connection: handlers still queued when
  // the server goes are destroyed after it.
  Connection(Socket socket, std::shared_ptr<Shared> shared)
      : socket_(std::move(socket)), owner_(std::move(shared)), shared_(*owner_),
        session_(shared_.api, shared_.options.session, [&shared = shared_] { return shared.now(); }) {
    since = shared_.now();
    place_ = shared_.members.insert(shared_.members.end(), this);
  }
  ~Connection() override {
    shared_.members.erase(place_);
    if (shared_.freed) shared_.freed();
  }

  void start() {
    // Answers the session gives on its own thread are brought back here,
    // those that come together in one turn of the I/O thread.
    session_.answerLater([weak = std::weak_ptr<Connection>(typed()), later = later_,
                          executor = lowest(socket_).get_executor()](std::function<void(H2Session&)> job) {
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
      handshaking = true;
      socket_.async_handshake(asio::ssl::stream_base::server, [self = typed()](const boost::system::error_code& error) {
        self->handshaking = false;
        if (error || !self->speaksH2()) return self->close();
        self->since = self->shared_.now();
        self->read();
        self->flush();
      });
    } else {
      read();
      flush();
    }
  }

  void sweep(Clock::time_point now) override {
    if (closed_) return;
    const PushServerOptions& o = shared_.options;
    // Nothing but a deadline ends a handshake that does not go on, and
    // nothing can be said over it: the socket is closed.
    if (handshaking) {
      if (now - since >= o.handshake) close();
      return;
    }
    if ((writing_ && now - writeSince_ >= o.stall) || (closing_ && now >= closeBy_)) return close();
    // Open streams do not keep a connection that sends no request whole.
    if (!closing_ && now - since >= o.idle) return leave(now + o.stall);
    if (session_.resetStalled(now - o.stall, now - o.stall) > 0) flush();
  }

  void giveWay(Clock::time_point now) override {
    if (handshaking) return close();
    leave(std::min(closeBy_, now + shared_.options.giveWayAfter));
  }

private:
  std::shared_ptr<Connection> typed() { return std::static_pointer_cast<Connection>(shared_from_this()); }

  bool speaksH2() {
    if constexpr (std::is_same_v<Socket, TlsStream>) {
      const unsigned char* chosen = nullptr;
      unsigned int length = 0;
      SSL_get0_alpn_selected(socket_.native_handle(), &chosen, &length);
      return length == 2 && std::memcmp(chosen, h2 + 1, 2) == 0;
    }
    return true;
  }

  // GOAWAY, then closed once it is written, or by `by` if it is not taken.
  void leave(Clock::time_point by) {
    leaving = true;
    closeBy_ = by;
    if (closing_) return;
    closing_ = true;
    session_.goAway();
    flush();
  }

  void read() {
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = typed()](const boost::system::error_code& error, std::size_t n) {
                              if (error) return self->close();
                              const std::uint64_t before = self->session_.requests();
                              // A protocol error: the session has queued its GOAWAY.
                              if (!self->session_.receive(std::string_view(self->buffer_.data(), n)))
                                self->leave(self->shared_.now() + self->shared_.options.stall);
                              if (self->session_.requests() != before) self->since = self->shared_.now();
                              self->flush();
                              if (!self->closing_ && !self->closed_ && !self->session_.finished()) self->read();
                            });
  }

  void flush() {
    if (writing_ || closed_) return;
    outgoing_ = session_.pending();
    if (outgoing_.empty()) {
      // Leaving, it waits for the answers the session still owes (by
      // closeBy_ at the latest).
      if ((closing_ && session_.openStreams() == 0) || session_.finished()) close();
      return;
    }
    writing_ = true;
    writeSince_ = shared_.now();
    asio::async_write(socket_, asio::buffer(outgoing_),
                      [self = typed()](const boost::system::error_code& error, std::size_t) {
                        self->writing_ = false;
                        if (error) return self->close();
                        self->flush();
                      });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    leaving = true;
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
  std::list<Member*>::iterator place_;
  std::array<char, 16 * 1024> buffer_{};
  std::string outgoing_;
  Clock::time_point writeSince_{};
  Clock::time_point closeBy_ = Clock::time_point::max();
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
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
      : shared_(std::make_shared<Shared>(std::move(handlers), options)), tlsContext_(asio::ssl::context::tls_server),
        acceptor_(io_), tick_(io_) {
    // Posted, not run in place: a connection goes from within its own handler.
    shared_->freed = [this] { asio::post(io_, [this] { admit(); }); };
    if (options.plaintext) return;
    try {
      tls_ = prepareTlsFiles(options.tlsDir);
    } catch (const std::exception& e) {
      throw StartError(StartError::Kind::noResources, std::string("the TLS files: ") + e.what());
    }
    SSL_CTX* context = tlsContext_.native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // HTTP/2 over TLS 1.2 takes only ephemeral key exchange with an AEAD
    // cipher; every other suite is on its block list. The key is an EC one,
    // so these are all a client can meet; TLS 1.3's suites all qualify.
    SSL_CTX_set_cipher_list(
        context, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305");
    // What was checked is what is served: the files are not read again.
    boost::system::error_code error;
    tlsContext_.use_certificate_chain(asio::buffer(tls_.chainPem), error);
    if (!error) tlsContext_.use_private_key(asio::buffer(tls_.keyPem), asio::ssl::context::pem, error);
    if (error) throw StartError(StartError::Kind::noResources, "cannot use the certificate in " + tls_.folder);
    // HTTP/2 only, as the service: a client that does not offer h2 is
    // refused in the handshake, and so is one that offers no protocol at
    // all, for which the selection below is never asked.
    SSL_CTX_set_client_hello_cb(
        context,
        [](SSL* ssl, int* alert, void*) -> int {
          const unsigned char* offered = nullptr;
          std::size_t length = 0;
          if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &offered, &length) ==
              1)
            return SSL_CLIENT_HELLO_SUCCESS;
          *alert = SSL_AD_NO_APPLICATION_PROTOCOL;
          return SSL_CLIENT_HELLO_ERROR;
        },
        nullptr);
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

  ~Server() override { shared_->freed = nullptr; }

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
    armTick();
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
      tick_.cancel();
      io_.stop();
    });
  }

  const TlsFiles& tls() const override { return tls_; }
  bool verifiesSignatures() const override { return shared_->api.verifiesSignatures(); }

private:
  void accept() {
    if (accepting_ || waiting_ || !acceptor_.is_open()) return;
    accepting_ = true;
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      accepting_ = false;
      if (error == asio::error::operation_aborted) return;
      // Out of descriptors, most likely: the next look at the deadlines
      // tries again, once some have gone.
      if (error) return;
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      waiting_.emplace(std::move(socket));
      admit();
    });
  }

  // Lets the newcomer in once there is room for it, or someone to give way
  // to it; the next is accepted only then, so those behind it wait in the
  // listening queue, in the order they came.
  void admit() {
    if (waiting_) {
      if (!makeRoom()) return;
      tcp::socket socket = std::move(*waiting_);
      waiting_.reset();
      if (shared_->options.plaintext) {
        std::make_shared<Connection<tcp::socket>>(std::move(socket), shared_)->start();
      } else {
        std::make_shared<Connection<TlsStream>>(TlsStream(std::move(socket), tlsContext_), shared_)->start();
      }
    }
    accept();
  }

  bool makeRoom() {
    const Clock::time_point now = shared_->now();
    const PushServerOptions& o = shared_->options;
    // The one that has held its place longest without doing anything for
    // it, among those `which` picks, and how many of those there are.
    const auto longest = [&](auto which) {
      Member* found = nullptr;
      std::size_t count = 0;
      for (Member* m : shared_->members) {
        if (m->leaving || !which(*m)) continue;
        ++count;
        if (found == nullptr || m->since < found->since) found = m;
      }
      return std::pair{found, count};
    };
    if (!o.plaintext) {
      const auto [oldest, handshakes] = longest([](const Member& m) { return m.handshaking; });
      if (handshakes >= o.handshakes) {
        if (oldest == nullptr || now - oldest->since < o.giveWayAfter) return false;
        oldest->giveWay(now);
      }
    }
    const auto [quietest, held] = longest([](const Member&) { return true; });
    if (held >= o.connections) {
      if (quietest == nullptr || now - quietest->since < o.giveWayAfter) return false;
      quietest->giveWay(now);
    }
    return true;
  }

  void armTick() {
    tick_.expires_after(shared_->options.tick);
    tick_.async_wait([this](const boost::system::error_code& error) {
      if (error || stopped_) return;
      sweep();
      armTick();
    });
  }

  void sweep() {
    const Clock::time_point now = shared_->now();
    // Held while each acts, so none goes midway through the list.
    std::vector<std::shared_ptr<Member>> held;
    held.reserve(shared_->members.size());
    for (Member* m : shared_->members)
      if (auto h = m->weak_from_this().lock()) held.push_back(std::move(h));
    for (const auto& m : held)
      m->sweep(now);
    admit();
    if (shared_->options.swept) shared_->options.swept();
  }

  asio::io_context io_{1};
  std::shared_ptr<Shared> shared_;
  asio::ssl::context tlsContext_;
  tcp::acceptor acceptor_;
  asio::steady_timer tick_;
  std::optional<tcp::socket> waiting_;
  bool accepting_ = false;
  TlsFiles tls_;
  std::atomic<bool> stopped_{false};
};

} // namespace

std::unique_ptr<PushServer> makePushServer(PushHandlers handlers, PushServerOptions options) {
  return std::make_unique<Server>(std::move(handlers), keyed(std::move(options)));
}

} // namespace server::push
