// The push service's connections as clients meet them, over real sockets of
// the loopback: who holds a place when it is full, the deadline that ends
// each kind of stall, TLS as HTTP/2 takes it, and the folder its keys are
// kept in. The deadlines are read off a clock the tests move by hand, so
// each is seen to fall at its time and not a moment before, without waiting
// for it.
#include "server/push/push_server.hpp"
#include "server/push/tls_files.hpp"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace push_server_test {

namespace push = server::push;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double t1500 = 1797433200; // the phone's clock: 2026-12-16T15:00:00Z

// ---- HTTP/2 as a client writes it byte by byte, and reads it back.

enum FrameType : std::uint8_t { data = 0, headers = 1, rstStream = 3, settingsFrame = 4, ping = 6, goAway = 7 };
constexpr std::uint32_t refusedStream = 7, cancel = 8;

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload = {}) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>(stream >> shift);
  return out + std::string(payload);
}

const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

std::string settings(std::optional<std::uint32_t> initialWindow = std::nullopt) {
  std::string payload;
  if (initialWindow) {
    payload += std::string("\0\4", 2);
    for (int shift = 24; shift >= 0; shift -= 8)
      payload += static_cast<char>(*initialWindow >> shift);
  }
  return frame(settingsFrame, 0, 0, payload);
}

// A field never indexed, its name and value written out (each under 127 bytes).
std::string field(std::string_view name, std::string_view value) {
  return std::string("\x10") + static_cast<char>(name.size()) + std::string(name) + static_cast<char>(value.size()) +
         std::string(value);
}

std::string request(std::uint32_t stream, std::string_view path, bool end) {
  const std::string block =
      field(":method", "POST") + field(":scheme", "http") + field(":path", path) + field(":authority", "127.0.0.1");
  return frame(headers, 0x4 | (end ? 0x1 : 0), stream, block);
}

struct Frame {
  std::uint8_t type;
  std::uint32_t stream;
  std::string payload;
  std::uint32_t code() const { // RST_STREAM's error code
    if (payload.size() < 4) return ~0u;
    std::uint32_t c = 0;
    for (int i = 0; i < 4; ++i)
      c = (c << 8) | static_cast<unsigned char>(payload[i]);
    return c;
  }
};

std::vector<Frame> framesOf(std::string_view bytes) {
  std::vector<Frame> out;
  while (bytes.size() >= 9) {
    const std::size_t n = (static_cast<unsigned char>(bytes[0]) << 16) | (static_cast<unsigned char>(bytes[1]) << 8) |
                          static_cast<unsigned char>(bytes[2]);
    if (bytes.size() < 9 + n) break;
    std::uint32_t stream = 0;
    for (int i = 5; i < 9; ++i)
      stream = (stream << 8) | static_cast<unsigned char>(bytes[i]);
    out.push_back(Frame{static_cast<std::uint8_t>(bytes[3]), stream & 0x7fffffff, std::string(bytes.substr(9, n))});
    bytes.remove_prefix(9 + n);
  }
  return out;
}

bool has(const std::vector<Frame>& frames, std::uint8_t type) {
  return std::any_of(frames.begin(), frames.end(), [&](const Frame& f) { return f.type == type; });
}

// ---- The service, on a clock moved by hand.

// A folder of its own, removed afterwards.
struct Scratch {
  Scratch() {
    std::string name = (fs::temp_directory_path() / "push-server-test-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = name;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

push::PushHandlers handlers() {
  return push::PushHandlers{.push =
                                [](const push::Submitted& s) {
                                  if (s.token != "aa11") return push::Verdict{400, "BadDeviceToken", std::nullopt, {}};
                                  return push::Verdict{};
                                },
                            .tokens = [](double) { return std::string("{}"); },
                            .refused = nullptr,
                            .tick = nullptr,
                            .nextWake = nullptr,
                            .finish = nullptr,
                            .now = [] { return t1500; }};
}

class Service {
public:
  explicit Service(push::PushServerOptions options) {
    if (!options.plaintext) options.tlsDir = (folder_.path / "tls").string();
    // As the service runs: answers come back from the session's thread.
    options.service.sessionThread = true;
    options.clock = [this] { return Clock::time_point(Clock::duration(now_.load())); };
    options.tick = 2ms;
    options.swept = [this] {
      std::lock_guard lock(mutex_);
      ++sweeps_;
      swept_.notify_all();
    };
    server_ = push::makePushServer(handlers(), options);
    port = server_->bind("127.0.0.1", 0);
    running_ = std::thread([this] { server_->run(); });
  }
  ~Service() {
    server_->stop();
    running_.join();
  }

  // Moves the clock on, and waits until the service has looked at its
  // deadlines since.
  void advance(Clock::duration by) {
    now_ += by.count();
    settle();
  }
  void settle() {
    std::unique_lock lock(mutex_);
    const std::uint64_t until = sweeps_ + 2;
    swept_.wait_for(lock, 10s, [&] { return sweeps_ >= until; });
  }
  const push::TlsFiles& tls() const { return server_->tls(); }

  int port = 0;

private:
  Scratch folder_;
  std::atomic<Clock::rep> now_{std::chrono::duration_cast<Clock::duration>(1000h).count()};
  std::mutex mutex_;
  std::condition_variable swept_;
  std::uint64_t sweeps_ = 0;
  std::unique_ptr<push::PushServer> server_;
  std::thread running_;
};

push::PushServerOptions plaintext() {
  push::PushServerOptions options;
  options.plaintext = true;
  return options;
}

push::PushServerOptions overTls() { return push::PushServerOptions{}; }

// A client that sends exactly what the test tells it and keeps what comes.
class Raw {
public:
  explicit Raw(int port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Set before connecting, so the window it offers is small from the start.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Sends `unit` again and again until the socket takes no more: the peer
  // has stopped reading, or cannot keep up with what it would have to send.
  void sendUntilFull(std::string_view unit) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    for (std::size_t sent = 0; sent < (std::size_t{64} << 20);) {
      const ssize_t n = ::send(fd_, unit.data(), unit.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        if (errno != EAGAIN) break;
        // Full for a moment may be the service still reading: full for a
        // while is the service no longer reading.
        pollfd writable{fd_, POLLOUT, 0};
        if (::poll(&writable, 1, 300) <= 0) break;
        continue;
      }
      sent += static_cast<std::size_t>(n);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }

  // Reads until the service closes or `wait` passes, whichever is first;
  // whether it closed.
  bool closedWithin(std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (!closed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left <= 0ms) break;
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
      } else {
        received.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return closed;
  }

  // Whether the service hangs up within `wait`, told without reading: what
  // it sent may still be waiting, unread, in front of its FIN or reset.
  bool hungUpWithin(std::chrono::milliseconds wait) const {
    pollfd hangUp{fd_, POLLRDHUP, 0};
    return ::poll(&hangUp, 1, static_cast<int>(wait.count())) > 0 &&
           (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  std::vector<Frame> frames() const { return framesOf(received); }

  std::string received;
  bool closed = false;

private:
  int fd_;
};

// One real client's request: curl's HTTP/2 (over TLS trusting the service's
// authority, or cleartext with prior knowledge), `GET /tokens`; the status
// it got, or 0 when none came within 5 s.
int curlStatus(const Service& service, bool tls) {
  std::string command = "curl -sS -o /dev/null -w '%{http_code}' --max-time 5 ";
  command +=
      tls ? "--http2 --cacert '" + service.tls().caCertificate + "' https://" : "--http2-prior-knowledge http://";
  command += "127.0.0.1:" + std::to_string(service.port) + "/tokens 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char buffer[16] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  return std::atoi(std::string(buffer, n).c_str());
}

// ---- Who holds a place.

TEST(PushServerDoor, ConnectionsThatHoldItGiveWayToNewcomersAndNeverLockThemOut) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t reset; // the code its stream is reset with once stalled; 0: it has none
  };
  const Case cases[] = {
      {"the preface and nothing more", preface + settings(), 0},
      {"a request begun and never finished", preface + settings() + request(1, "/3/device/aa11", false), refusedStream},
      // No provider token: refused with a body, which the window holds back.
      {"an answer held back behind a window of 0", preface + settings(0) + request(1, "/3/device/aa11", true), cancel},
  };
  constexpr std::size_t cap = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    push::PushServerOptions options = plaintext();
    options.connections = cap;
    Service service(options);
    std::vector<std::unique_ptr<Raw>> holders;
    for (std::size_t i = 0; i < cap; ++i) {
      holders.push_back(std::make_unique<Raw>(service.port));
      holders.back()->send(c.bytes);
    }
    service.settle();

    // Full, with nobody a second without a request yet: a newcomer waits
    // rather than being turned away, and is let in once one has been.
    auto newcomer = std::async(std::launch::async, [&] { return curlStatus(service, false); });
    EXPECT_EQ(newcomer.wait_for(300ms), std::future_status::timeout);
    service.advance(1s);
    EXPECT_EQ(newcomer.get(), 200);
    std::size_t gaveWay = 0;
    for (const auto& h : holders) {
      if (!h->closedWithin(200ms)) continue;
      ++gaveWay;
      EXPECT_TRUE(has(h->frames(), goAway));
    }
    EXPECT_EQ(gaveWay, 1u);

    // A stalled stream is reset; the connection stays.
    service.advance(10s);
    for (const auto& h : holders) {
      if (h->closed) continue;
      EXPECT_FALSE(h->closedWithin(200ms));
      const std::vector<Frame> frames = h->frames();
      const auto reset = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.type == rstStream; });
      if (c.reset == 0) {
        EXPECT_EQ(reset, frames.end());
      } else {
        if (reset == frames.end()) {
          ADD_FAILURE() << "the stream was not reset";
          continue;
        }
        EXPECT_EQ(reset->stream, 1u);
        EXPECT_EQ(reset->code(), c.reset);
      }
    }
    EXPECT_EQ(curlStatus(service, false), 200);

    // Five minutes without a request whole: every one said goodbye to and closed.
    service.advance(300s);
    for (const auto& h : holders) {
      if (h->closed) continue;
      EXPECT_TRUE(h->closedWithin(2s));
      EXPECT_TRUE(has(h->frames(), goAway));
    }
    EXPECT_EQ(curlStatus(service, false), 200);
  }
}

TEST(PushServerDoor, HandshakesThatNeverFinishAreClosedAndRealClientsGetInMeanwhile) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"no ClientHello at all", ""},
      {"five bytes of one", std::string("\x16\x03\x01\x02\x00", 5)},
  };
  // As many as the service takes connections, four times its handshakes.
  constexpr std::size_t attackers = 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service service(overTls());
    std::vector<std::unique_ptr<Raw>> holders;
    for (std::size_t i = 0; i < attackers; ++i) {
      holders.push_back(std::make_unique<Raw>(service.port));
      holders.back()->send(c.bytes);
    }
    service.settle();
    // Each second lets the next 64 handshakes in, each in the place of one
    // that has taken a second: the real client, behind 256, is in by the fourth.
    auto client = std::async(std::launch::async, [&] { return curlStatus(service, true); });
    int seconds = 0;
    while (client.wait_for(50ms) != std::future_status::ready && seconds < 8) {
      service.advance(1s);
      ++seconds;
    }
    EXPECT_EQ(client.get(), 200);
    EXPECT_LE(seconds, 5);
    // By their deadline every one is closed, and none was sent a byte.
    service.advance(10s);
    std::size_t closed = 0, spokenTo = 0;
    for (const auto& h : holders) {
      closed += h->closedWithin(2s) ? 1 : 0;
      spokenTo += h->received.empty() ? 0 : 1;
    }
    EXPECT_EQ(closed, attackers);
    EXPECT_EQ(spokenTo, 0u);
    EXPECT_EQ(curlStatus(service, true), 200);
  }
}

// ---- Each deadline, at its time and not before.

TEST(PushServerDeadlines, EachStallIsEndedAtItsDeadlineAndNotAMomentBefore) {
  enum class Effect { closedUnspoken, streamReset, saidGoodbyeAndClosed, closed };
  struct Case {
    const char* what;
    bool tls;
    std::string bytes;
    std::chrono::milliseconds deadline;
    Effect effect;
    std::uint32_t code = 0;    // the reset's
    std::string later = {};    // sent just before the deadline
    bool stopsReading = false; // sends PINGs it never reads the answers to
    std::chrono::milliseconds stall = 10s;
  };
  const std::string begun = preface + settings() + request(1, "/3/device/aa11", false);
  const Case cases[] = {
      {"a TLS handshake never begun", true, "", 10s, Effect::closedUnspoken},
      {"a TLS handshake begun and not finished", true, std::string("\x16\x03\x01\x02\x00", 5), 10s,
       Effect::closedUnspoken},
      {"a request begun and never finished", false, begun, 10s, Effect::streamReset, refusedStream},
      // Measured from when it began, not from its last byte.
      {"a request whose body trickles in", false, begun + frame(data, 0, 1, "{"), 10s, Effect::streamReset,
       refusedStream, frame(data, 0, 1, "\"")},
      {"an answer the client's window of 0 holds back", false, preface + settings(0) + request(1, "/x", true), 10s,
       Effect::streamReset, cancel},
      // Its stream would be reset first, but for the longer stall.
      {"a connection that sends no request whole, its stream open", false, begun, 300s, Effect::saidGoodbyeAndClosed, 0,
       frame(ping, 0, 0, std::string(8, 'p')), false, 3600s},
      {"a connection that sends nothing after its preface", false, preface + settings(), 300s,
       Effect::saidGoodbyeAndClosed, 0, frame(ping, 0, 0, std::string(8, 'p'))},
      {"a peer that takes none of what it is sent", false, preface + settings(), 10s, Effect::closed, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    push::PushServerOptions options = c.tls ? overTls() : plaintext();
    options.stall = c.stall;
    Service service(options);
    Raw client(service.port, c.stopsReading ? 4096 : 0);
    client.send(c.bytes);
    if (c.stopsReading) client.sendUntilFull(frame(ping, 0, 0, std::string(8, 'p')));
    service.settle();
    service.advance(c.deadline - 1ms);
    if (!c.later.empty()) client.send(c.later);
    service.settle();
    if (c.stopsReading) {
      EXPECT_FALSE(client.hungUpWithin(100ms));
    } else {
      EXPECT_FALSE(client.closedWithin(100ms));
      EXPECT_FALSE(has(client.frames(), rstStream));
      EXPECT_FALSE(has(client.frames(), goAway));
    }
    service.advance(2ms);
    switch (c.effect) {
    case Effect::closedUnspoken:
      EXPECT_TRUE(client.closedWithin(2s));
      EXPECT_TRUE(client.received.empty());
      break;
    case Effect::streamReset: {
      // Reset, and the connection goes on: a PING is answered.
      client.send(frame(ping, 0, 0, std::string(8, 'q')));
      EXPECT_FALSE(client.closedWithin(300ms));
      const std::vector<Frame> frames = client.frames();
      const auto reset = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.type == rstStream; });
      if (reset == frames.end()) {
        ADD_FAILURE() << "the stream was not reset";
        break;
      }
      EXPECT_EQ(reset->stream, 1u);
      EXPECT_EQ(reset->code(), c.code);
      EXPECT_NE(client.received.find(frame(ping, 1, 0, std::string(8, 'q'))), std::string::npos);
      break;
    }
    case Effect::saidGoodbyeAndClosed:
      EXPECT_TRUE(client.closedWithin(2s));
      EXPECT_TRUE(has(client.frames(), goAway));
      break;
    // Closed while its peer still reads nothing.
    case Effect::closed: EXPECT_TRUE(client.hungUpWithin(2s)); break;
    }
  }
}

// ---- TLS as HTTP/2 takes it.

enum class Handshake { refused, h2, withoutH2 };

struct Offer {
  const char* what;
  int version;
  const char* ciphers; // TLS 1.2's; none: the client's own
  std::string alpn;    // as it goes on the wire; empty: no ALPN at all
  Handshake outcome;
};

// How a TLS client making this offer, and checking the certificate for
// localhost against the service's authority, ends its handshake.
Handshake handshake(const Service& service, const Offer& offer) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_min_proto_version(context, offer.version);
  SSL_CTX_set_max_proto_version(context, offer.version);
  if (offer.ciphers) SSL_CTX_set_cipher_list(context, offer.ciphers);
  SSL_CTX_load_verify_locations(context, service.tls().caCertificate.c_str(), nullptr);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(context);
  SSL_set1_host(ssl, "localhost");
  if (!offer.alpn.empty())
    SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(offer.alpn.data()),
                        static_cast<unsigned>(offer.alpn.size()));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(service.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Handshake done = Handshake::refused;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL_set_fd(ssl, fd);
    const unsigned char* chosen = nullptr;
    unsigned int length = 0;
    if (SSL_connect(ssl) == 1) {
      SSL_get0_alpn_selected(ssl, &chosen, &length);
      done = std::string_view(reinterpret_cast<const char*>(chosen), length) == "h2" ? Handshake::h2
                                                                                     : Handshake::withoutH2;
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
  return done;
}

TEST(PushServerTls, ClientsAreTakenOnlyWithWhatHttp2AllowsOverTls) {
  const std::string h2("\x02h2", 3), http11("\x08http/1.1", 9);
  const Offer offers[] = {
      {"TLS 1.3, offering h2", TLS1_3_VERSION, nullptr, h2, Handshake::h2},
      {"TLS 1.2, AES-GCM, offering h2", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", h2, Handshake::h2},
      {"TLS 1.2, ChaCha20-Poly1305, offering h2", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", h2, Handshake::h2},
      {"offering no protocol at all", TLS1_3_VERSION, nullptr, "", Handshake::refused},
      {"offering HTTP/1.1 alone", TLS1_3_VERSION, nullptr, http11, Handshake::refused},
      // Suites on HTTP/2's block list for TLS 1.2: no AEAD.
      {"TLS 1.2, AES-128-CBC with SHA-1", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", h2, Handshake::refused},
      {"TLS 1.2, AES-256-CBC with SHA-1", TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA", h2, Handshake::refused},
      {"TLS 1.2, AES-128-CBC with SHA-256", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", h2, Handshake::refused},
      {"TLS 1.2, AES-256-CBC with SHA-384", TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA384", h2, Handshake::refused},
      {"TLS 1.1", TLS1_1_VERSION, "ALL:@SECLEVEL=0", h2, Handshake::refused},
  };
  Service service(overTls());
  for (const Offer& offer : offers) {
    SCOPED_TRACE(offer.what);
    EXPECT_EQ(handshake(service, offer), offer.outcome);
  }
}

// ---- The folder its keys are kept in.

template <class T, void (*Free)(T*)> struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Cert certificateOf(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

Key keyOf(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

void extend(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  X509_add_ext(cert, e, -1);
  X509_EXTENSION_free(e);
}

// A certificate as another maker (or an older version of this one) would
// sign it: an authority when `issuer` is none, else a server's for `names`.
Cert sign(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long days, const char* names, bool constrained = false) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::rand()) + 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(issuer ? "leaf" : "ca"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (issuer == nullptr) {
    extend(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    extend(cert.get(), signer, NID_key_usage, "critical,keyCertSign");
    if (constrained) extend(cert.get(), signer, NID_name_constraints, "critical,permitted;DNS:localhost");
  } else {
    extend(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    extend(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    extend(cert.get(), signer, NID_subject_alt_name, names);
  }
  X509_sign(cert.get(), issuerKey, EVP_sha256());
  return cert;
}

// 0 when `leaf` verifies under `ca` for the host, else the reason's code.
int verifyFor(X509* ca, X509* leaf, const char* host) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, leaf, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  if (std::isdigit(static_cast<unsigned char>(host[0])) || host[0] == ':') {
    X509_VERIFY_PARAM_set1_ip_asc(param, host);
  } else {
    X509_VERIFY_PARAM_set1_host(param, host, 0);
  }
  const int result = X509_verify_cert(context) == 1 ? 0 : X509_STORE_CTX_get_error(context);
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  return result;
}

void writeFile(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

// Another user's id, where the tests may make files for one.
constexpr uid_t nobody = 65534;
bool canChown() { return ::geteuid() == 0; }

TEST(PushServerTlsFolder, AFolderOrFileOthersCouldHaveChangedIsRefusedAndNothingPlantedIsWrittenThrough) {
  struct Case {
    const char* what;
    // Prepares the scratch folder; answers the TLS folder to name.
    std::function<fs::path(const fs::path& scratch)> plant;
    const char* refusal; // nullptr: the files are made
  };
  const auto victim = [](const fs::path& scratch) { return scratch / "victim"; };
  const Case cases[] = {
      {"links planted at names a key might be written under",
       [&](const fs::path& s) {
         fs::create_directory(s / "tls");
         ::chmod((s / "tls").c_str(), 0700);
         for (const char* part : {"ca-key.pem.part", "server-key.pem.part", ".ca-key.pem", ".server-key.pem"})
           fs::create_symlink(victim(s), s / "tls" / part);
         return s / "tls";
       },
       nullptr},
      {"a file of another user's, open to all, at a key's temporary name",
       [&](const fs::path& s) {
         fs::create_directory(s / "tls");
         ::chmod((s / "tls").c_str(), 0700);
         writeFile(s / "tls" / "server-key.pem.part", "theirs", 0666);
         if (canChown()) ::chown((s / "tls" / "server-key.pem.part").c_str(), nobody, nobody);
         return s / "tls";
       },
       nullptr},
      {"a key that is a link to another file",
       [&](const fs::path& s) {
         fs::create_directory(s / "tls");
         ::chmod((s / "tls").c_str(), 0700);
         fs::create_symlink(victim(s), s / "tls" / "server-key.pem");
         return s / "tls";
       },
       "is a symbolic link"},
      {"a folder anyone can write to, holding another's authority",
       [&](const fs::path& s) {
         fs::create_directory(s / "tls");
         writeFile(s / "tls" / "ca.pem", "theirs", 0644);
         ::chmod((s / "tls").c_str(), 0777);
         return s / "tls";
       },
       "can be written by others (mode 777)"},
      {"a link to a folder",
       [&](const fs::path& s) {
         fs::create_directory(s / "elsewhere");
         ::chmod((s / "elsewhere").c_str(), 0755);
         fs::create_directory_symlink(s / "elsewhere", s / "tls");
         return s / "tls";
       },
       "is a symbolic link"},
      {"a folder of another user's",
       [&](const fs::path& s) {
         if (!canChown()) return fs::path("/");
         fs::create_directory(s / "tls");
         ::chmod((s / "tls").c_str(), 0700);
         ::chown((s / "tls").c_str(), nobody, nobody);
         return s / "tls";
       },
       "not to you"},
      {"a key others can read",
       [&](const fs::path& s) {
         fs::create_directory(s / "tls");
         ::chmod((s / "tls").c_str(), 0700);
         writeFile(s / "tls" / "server-key.pem", "-----BEGIN PRIVATE KEY-----\n", 0644);
         return s / "tls";
       },
       "can be read by others (mode 644)"},
      {"a folder above it anyone can write to",
       [&](const fs::path& s) {
         fs::create_directory(s / "open");
         ::chmod((s / "open").c_str(), 0777);
         return s / "open" / "tls";
       },
       "could put a folder of their own in the place"},
      {"a sticky folder above it, as /tmp is",
       [&](const fs::path& s) {
         fs::create_directory(s / "sticky");
         ::chmod((s / "sticky").c_str(), 01777);
         return s / "sticky" / "tls";
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    writeFile(victim(scratch.path), "the victim's own", 0644);
    const fs::path folder = c.plant(scratch.path);
    // As the folder (or what a link names) was: a refusal leaves it so.
    struct stat before {};
    ::stat(folder.c_str(), &before);
    std::string refused;
    try {
      const push::TlsFiles files = push::prepareTlsFiles(folder.string());
      // Made as every output is made: regular files of the user's own, the keys for the user alone.
      for (const char* name : {"ca-key.pem", "server-key.pem", "ca.pem", "server.pem"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::lstat((folder / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, std::string_view(name).find("key") != std::string_view::npos ? 0600u : 0644u);
      }
      EXPECT_TRUE(files.made);
    } catch (const std::runtime_error& e) {
      refused = e.what();
    }
    if (c.refusal) {
      EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
      struct stat after {};
      ::stat(folder.c_str(), &after);
      EXPECT_EQ(after.st_mode, before.st_mode);
    } else {
      EXPECT_EQ(refused, "");
    }
    EXPECT_EQ(slurp(victim(scratch.path)), "the victim's own");
    struct stat st {};
    ::stat(victim(scratch.path).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
}

TEST(PushServerTlsFolder, ServicesStartingAtOnceOnANewFolderMakeOneSetThatVerifies) {
  constexpr int services = 8;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Scratch scratch;
    const std::string folder = (scratch.path / "tls").string();
    std::latch ready(services);
    std::vector<std::string> chains(services), failures(services);
    std::vector<int> made(services);
    std::vector<std::thread> starting;
    for (int i = 0; i < services; ++i) {
      starting.emplace_back([&, i] {
        ready.arrive_and_wait();
        try {
          const push::TlsFiles files = push::prepareTlsFiles(folder);
          chains[i] = files.chainPem;
          made[i] = files.made ? 1 : 0;
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      });
    }
    for (std::thread& t : starting)
      t.join();
    for (int i = 0; i < services; ++i) {
      EXPECT_EQ(failures[i], "");
      EXPECT_EQ(chains[i], chains[0]);
    }
    EXPECT_EQ(std::count(made.begin(), made.end(), 1), 1);
    // What is served is what is on disk, and verifies under the ca.pem there.
    EXPECT_EQ(slurp(fs::path(folder) / "server.pem"), chains[0]);
    const Cert ca = certificateOf(slurp(fs::path(folder) / "ca.pem"));
    const Cert server = certificateOf(chains[0]);
    ASSERT_TRUE(ca && server);
    EXPECT_EQ(verifyFor(ca.get(), server.get(), "localhost"), 0);
  }
}

TEST(PushServerTlsFolder, TheAuthoritySignsForThisMachineAloneAndNotForLong) {
  Scratch scratch;
  const fs::path folder = scratch.path / "tls";
  const push::TlsFiles files = push::prepareTlsFiles(folder.string());
  const Cert ca = certificateOf(slurp(folder / "ca.pem"));
  const Key caKey = keyOf(slurp(folder / "ca-key.pem"));
  const Cert server = certificateOf(files.chainPem);
  ASSERT_TRUE(ca && caKey && server);
  // The constraints are critical, so a client that cannot read them refuses the authority.
  const int at = X509_get_ext_by_NID(ca.get(), NID_name_constraints, -1);
  ASSERT_GE(at, 0);
  EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(ca.get(), at)), 1);
  int days = 0, seconds = 0;
  ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(ca.get()), X509_get0_notAfter(ca.get()));
  EXPECT_LE(days, 731);
  // Its own server's certificate verifies for each of the machine's names; a
  // certificate it is made to sign for any other name does not.
  for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(verifyFor(ca.get(), server.get(), host), 0);
  }
  const Key key(EVP_EC_gen("P-256"));
  for (const char* names : {"DNS:bank.example", "IP:10.0.0.1", "DNS:localhost.bank.example"}) {
    SCOPED_TRACE(names);
    const Cert other = sign(key.get(), ca.get(), caKey.get(), 30, names);
    const char* host = std::string_view(names).starts_with("IP:") ? names + 3 : names + 4;
    EXPECT_EQ(verifyFor(ca.get(), other.get(), host), X509_V_ERR_PERMITTED_VIOLATION);
  }
}

TEST(PushServerTlsFolder, ASetFoundIsKeptSignedAgainOrMadeAnewAsItStands) {
  enum class Outcome { kept, signedAgain, madeAnew };
  struct Case {
    const char* what;
    bool constrained;
    long caDays, serverDays;
    bool sameAuthority; // the server's certificate signed by the ca.pem beside it
    Outcome outcome;
  };
  const Case cases[] = {
      {"a current set", true, 700, 300, true, Outcome::kept},
      {"a server certificate ten days from its end", true, 700, 10, true, Outcome::signedAgain},
      {"an authority of the older make: no name constraints", false, 700, 300, true, Outcome::madeAnew},
      {"an authority of the older make: ten years", true, 3650, 300, true, Outcome::madeAnew},
      {"an authority near its end", true, 40, 30, true, Outcome::madeAnew},
      // What clients were told to trust stays, and vouches for what is served.
      {"a server certificate another authority signed", true, 700, 300, false, Outcome::signedAgain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const fs::path folder = scratch.path / "tls";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    const Key caKey(EVP_EC_gen("P-256")), otherKey(EVP_EC_gen("P-256")), serverKey(EVP_EC_gen("P-256"));
    const Cert ca = sign(caKey.get(), nullptr, caKey.get(), c.caDays, nullptr, c.constrained);
    const Cert other = sign(otherKey.get(), nullptr, otherKey.get(), c.caDays, nullptr, c.constrained);
    const Cert server = sign(serverKey.get(), c.sameAuthority ? ca.get() : other.get(),
                             c.sameAuthority ? caKey.get() : otherKey.get(), c.serverDays, "DNS:localhost");
    writeFile(folder / "ca.pem", pemOf(ca.get()), 0644);
    writeFile(folder / "ca-key.pem", pemOf(caKey.get()), 0600);
    writeFile(folder / "server.pem", pemOf(server.get()) + pemOf(ca.get()), 0644);
    writeFile(folder / "server-key.pem", pemOf(serverKey.get()), 0600);
    const std::string caBefore = slurp(folder / "ca.pem"), serverBefore = slurp(folder / "server.pem");

    const push::TlsFiles files = push::prepareTlsFiles(folder.string());
    EXPECT_EQ(files.made, c.outcome == Outcome::madeAnew);
    EXPECT_EQ(slurp(folder / "ca.pem") == caBefore, c.outcome != Outcome::madeAnew);
    EXPECT_EQ(slurp(folder / "server.pem") == serverBefore, c.outcome == Outcome::kept);
    EXPECT_EQ(files.chainPem, slurp(folder / "server.pem"));
    const Cert servedCa = certificateOf(slurp(folder / "ca.pem"));
    const Cert served = certificateOf(files.chainPem);
    ASSERT_TRUE(servedCa && served);
    EXPECT_EQ(verifyFor(servedCa.get(), served.get(), "localhost"), 0);
    int days = 0, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(served.get()));
    EXPECT_GT(days, 30);
  }
}

} // namespace push_server_test
