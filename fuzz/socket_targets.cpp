// The push service as its sockets meet clients: connections opened, fed
// bytes and frames, left unread, closed, while the service's clock is moved
// on by steps the input chooses. Two services live for the whole run (one
// cleartext, one over TLS), with caps small enough for a handful of clients
// to fill.
#include "fuzz/byte_reader.hpp"
#include "fuzz/cli_targets.hpp"
#include "server/push/provider_api.hpp"
#include "server/push/push_server.hpp"
#include "server/push/tls_files.hpp"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fuzz {

// Named for this file only: a unity build joins files.
namespace socket_targets {

namespace push = server::push;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void violated(const std::string& invariant) {
  std::fprintf(stderr, "invariant broken: %s\n", invariant.c_str());
  std::abort();
}

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload = {}) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int shift = 16; shift >= 0; shift -= 8)
    out += static_cast<char>(n >> shift);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>(stream >> shift);
  return out + std::string(payload);
}

std::string field(std::string_view name, std::string_view value) {
  return std::string("\x10") + static_cast<char>(name.size()) + std::string(name) + static_cast<char>(value.size()) +
         std::string(value);
}

std::string requestHeaders(std::uint32_t stream, std::string_view method, std::string_view path, bool end) {
  const std::string block =
      field(":method", method) + field(":scheme", "https") + field(":path", path) + field(":authority", "127.0.0.1");
  return frame(1, 0x4 | (end ? 0x1 : 0), stream, block);
}

const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Whether `bytes` hold the HEADERS of an answer on stream 1, as the probe
// reads them; the frames before it may be anything the service sends.
bool answered(std::string_view bytes) {
  while (bytes.size() >= 9) {
    const std::size_t n = (static_cast<unsigned char>(bytes[0]) << 16) | (static_cast<unsigned char>(bytes[1]) << 8) |
                          static_cast<unsigned char>(bytes[2]);
    if (bytes.size() < 9 + n) return false;
    if (bytes[3] == 1 && bytes[8] == 1 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0) return true;
    bytes.remove_prefix(9 + n);
  }
  return false;
}

class Service {
public:
  explicit Service(bool tls, const std::string& folder) {
    push::PushServerOptions options;
    options.plaintext = !tls;
    options.tlsDir = folder;
    options.connections = 4;
    options.handshakes = 2;
    // As the service runs: answers come back from the session's thread.
    options.service.sessionThread = true;
    options.clock = [this] { return Clock::time_point(Clock::duration(now_.load())); };
    options.tick = 1ms;
    options.swept = [this] {
      std::lock_guard lock(mutex_);
      ++sweeps_;
      swept_.notify_all();
    };
    server_ = push::makePushServer(push::PushHandlers{.push = [](const push::Submitted&) { return push::Verdict{}; },
                                                      .tokens = [](double) { return std::string("{}"); },
                                                      .refused = nullptr,
                                                      .tick = nullptr,
                                                      .nextWake = nullptr,
                                                      .finish = nullptr,
                                                      .now = [] { return 1797433200.0; }},
                                   options);
    port = server_->bind("127.0.0.1", 0);
    running_ = std::thread([this] { server_->run(); });
  }

  void advance(Clock::duration by) {
    now_ += by.count();
    std::unique_lock lock(mutex_);
    const std::uint64_t until = sweeps_ + 2;
    if (!swept_.wait_for(lock, 5s, [&] { return sweeps_ >= until; }))
      violated("the service stopped looking at its deadlines");
  }

  int port = 0;
  bool tls() const { return !server_->tls().caCertificate.empty(); }
  const std::string& ca() const { return server_->tls().caCertificate; }

private:
  std::atomic<Clock::rep> now_{std::chrono::duration_cast<Clock::duration>(1000h).count()};
  std::mutex mutex_;
  std::condition_variable swept_;
  std::uint64_t sweeps_ = 0;
  std::unique_ptr<push::PushServer> server_;
  std::thread running_;
};

// Made once for the run and never ended: libFuzzer exits without unwinding.
struct Services {
  Services() {
    std::string name = (std::filesystem::temp_directory_path() / "socket-fuzzer-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    folder = name;
    plain = std::make_unique<Service>(false, "");
    tls = std::make_unique<Service>(true, (std::filesystem::path(folder) / "tls").string());
  }
  std::string folder;
  std::unique_ptr<Service> plain, tls;
};

Services& services() {
  static Services* made = new Services();
  return *made;
}

// The machine's own shortage (no descriptor, no local port, a signal) says
// nothing of the service: that input is skipped. A refusal is the service's.
bool shortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM || error == EADDRNOTAVAIL ||
         error == EAGAIN || error == EINTR;
}

// A connected socket, or -1 when the machine could not make one.
int connectTo(int port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (shortOfResources(errno)) return -1;
    violated(std::string("cannot make a socket: ") + std::strerror(errno));
  }
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    if (shortOfResources(error)) return -1;
    violated(std::string("cannot connect to port ") + std::to_string(port) + ": " + std::strerror(error));
  }
  return fd;
}

// A client the input drives: what it sends, whether it reads, when it goes.
struct Client {
  Client(Service& service, int fd) : service(service), fd(fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  static std::unique_ptr<Client> connect(Service& service, int receiveBuffer) {
    const int fd = connectTo(service.port, receiveBuffer);
    if (fd < 0) return nullptr;
    return std::make_unique<Client>(service, fd);
  }
  ~Client() { ::close(fd); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // As much as the socket takes now: a client that does not read may find it full.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what has come; whether the service has closed.
  bool drain() {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) continue;
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
      return closed;
    }
  }

  bool closedWithin(std::chrono::milliseconds wait) {
    for (const auto until = Clock::now() + wait; !closed && Clock::now() < until;) {
      pollfd readable{fd, POLLIN, 0};
      ::poll(&readable, 1, 20);
      drain();
    }
    return closed;
  }

  Service& service;
  int fd = -1;
  std::uint32_t nextStream = 1;
  bool closed = false;
};

// A real client's request, `GET /tokens`, over its own connection: the
// probe that the door is open. It is let in at once, or once the clock
// has moved on by the time a holder must give way; the answer must follow.
void probe(Service& service) {
  std::atomic<bool> done{false};
  std::atomic<bool> ok{false};
  std::thread client([&] {
    const int fd = connectTo(service.port);
    if (fd < 0) {
      ok = true; // the machine had no socket to spare: nothing learnt of the service
      done = true;
      return;
    }
    timeval patience{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const std::string request = preface + frame(4, 0, 0) + requestHeaders(1, "GET", "/tokens", true);
    std::string got;
    char buffer[16384];
    if (service.tls()) {
      SSL_CTX* context = SSL_CTX_new(TLS_client_method());
      SSL_CTX_load_verify_locations(context, service.ca().c_str(), nullptr);
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
      SSL* ssl = SSL_new(context);
      SSL_set1_host(ssl, "localhost");
      SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>("\x02h2"), 3);
      SSL_set_fd(ssl, fd);
      if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
        for (int n; !answered(got) && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;)
          got.append(buffer, static_cast<std::size_t>(n));
      }
      SSL_free(ssl);
      SSL_CTX_free(context);
    } else {
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      for (ssize_t n; !answered(got) && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    ok = answered(got);
    done = true;
  });
  // Whoever holds a place has gone a second without a request once the
  // clock has moved a second; twice, for a handshake that gave way to
  // another newcomer before this one.
  for (int step = 0; step < 3 && !done; ++step) {
    std::this_thread::sleep_for(5ms);
    if (!done) service.advance(1s);
  }
  client.join();
  if (!ok) violated(std::string("a newcomer was not answered over ") + (service.tls() ? "TLS" : "cleartext"));
}

} // namespace socket_targets

int pushSockets(const std::uint8_t* data, std::size_t size) {
  using namespace socket_targets;
  Services& all = services();
  ByteReader in(data, size);
  std::vector<std::unique_ptr<Client>> clients;
  const auto some = [&]() -> Client* {
    if (clients.empty()) return nullptr;
    return clients[in.below(clients.size())].get();
  };
  const Clock::duration steps[] = {500ms, 1s, 9999ms, 10s, 10001ms, 60s, 299999ms, 300s, 301s};
  for (int op = 0; op < 48 && in.left() > 0; ++op) {
    switch (in.below(9)) {
    case 0:
      if (clients.size() < 6) {
        Service& service = in.flag() ? *all.tls : *all.plain;
        if (auto client = Client::connect(service, in.flag() ? 2048 : 0)) clients.push_back(std::move(client));
      }
      break;
    case 1:
      if (Client* c = some()) c->send(in.bytes(96));
      break;
    case 2:
      if (Client* c = some()) {
        switch (in.below(9)) {
        case 0: c->send(preface + frame(4, 0, 0)); break;
        case 1: c->send(preface + frame(4, 0, 0, std::string("\0\4\0\0\0\0", 6))); break; // a window of 0
        case 2:
          c->send(requestHeaders(c->nextStream, "POST", "/3/device/aa11", false));
          c->nextStream += 2;
          break;
        case 3:
          c->send(requestHeaders(c->nextStream, "GET", "/tokens", true));
          c->nextStream += 2;
          break;
        case 4:
          c->send(requestHeaders(c->nextStream, "POST", "/x", true));
          c->nextStream += 2;
          break;
        case 5: c->send(frame(0, in.flag() ? 1 : 0, c->nextStream - 2, in.bytes(32))); break;
        case 6: c->send(frame(6, 0, 0, std::string(8, 'p'))); break;
        case 7: c->send(frame(8, 0, 0, std::string("\0\0\x10\0", 4))); break;
        case 8: {
          // PINGs it never reads the answers to, until the socket is full.
          const std::string pings = [] {
            std::string p;
            for (int i = 0; i < 64; ++i)
              p += frame(6, 0, 0, std::string(8, 'q'));
            return p;
          }();
          for (int i = 0; i < 2048; ++i)
            c->send(pings);
          break;
        }
        }
      }
      break;
    case 3:
      if (Client* c = some()) c->drain();
      break;
    case 4:
      if (!clients.empty()) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(in.below(clients.size())));
      break;
    case 5:
    case 6: (in.flag() ? all.tls : all.plain)->advance(in.pick(steps)); break;
    case 7: probe(in.flag() ? *all.tls : *all.plain); break;
    case 8: // a TLS handshake begun: the first bytes of a ClientHello
      if (Client* c = some())
        c->send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11).substr(0, in.below(12)));
      break;
    }
  }
  // Past every deadline, the service has closed every connection still
  // open; one still waiting to be let in has its own deadlines from then,
  // so the clock moves on again until none is left.
  const auto allClosed = [&](std::chrono::milliseconds wait) {
    bool all = true;
    for (const auto& c : clients)
      all = c->closedWithin(wait) && all;
    return all;
  };
  for (int round = 0; round < 4; ++round) {
    all.plain->advance(400s);
    all.tls->advance(400s);
    if (allClosed(20ms)) return 0;
  }
  if (!allClosed(3s)) violated("a connection outlived every deadline");
  return 0;
}

} // namespace fuzz
