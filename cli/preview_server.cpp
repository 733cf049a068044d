#include "cli/preview_server.hpp"

#include "cli/command.hpp"
#include "cli/serve_page.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <strings.h>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Event streams are held apart from the connections being answered (EventHub).
constexpr std::size_t streamCap = 256;

// A request's line, headers and body must arrive within this, however slowly
// they trickle in; a client may then wait this long for its next request.
constexpr auto requestDeadline = 5s;
constexpr auto keepAliveIdle = 5s;
constexpr auto writeTimeout = 5s;
// Request line and headers; the body has its own limit, which its reader
// keeps. On the wire a chunked body takes more than its bytes (each chunk
// names its size), so the stream itself only stops a body far past it.
constexpr std::size_t headBytesLimit = 16 * 1024;
constexpr std::size_t wireBodyLimit = 8 * simulator::previewBodyLimit;

// How often the event hub looks round unprompted (a stop, a reader gone), and
// how often it tells a quiet reader that the stream is still there.
constexpr auto streamPoll = 500ms;
constexpr auto streamKeepAlive = 15s;
// A reader that lets this much of the stream pile up unread is dropped.
constexpr std::size_t streamBacklogLimit = 1 << 20;

// The page may fetch from its own server and nothing else.
constexpr const char* pagePolicy = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                   "img-src data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'";

int remainingMs(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000 * 60));
}

// Whether `fd` is ready by `until`; never, once `stop` (an eventfd written
// when the server stops) is readable, so no wait outlasts the server.
bool waitFor(int fd, short events, Clock::time_point until, int stop = -1) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(p, stop >= 0 ? 2 : 1, remainingMs(until));
    if (ready > 0) return (p[0].revents & (events | POLLHUP | POLLERR)) != 0 && (stop < 0 || p[1].revents == 0);
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Sends all of `bytes`, waiting at most until `until`; false when the peer
// went away or does not read.
bool sendAll(int fd, std::string_view bytes, Clock::time_point until) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, until)) return false;
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// Closes a connection so that what was sent arrives: the peer is told no more
// comes, what it still sends is read and dropped for a moment, and only then
// is the socket closed (closing over unread bytes would reset the connection
// and could discard the answer before the peer reads it).
void closeGracefully(int fd, std::chrono::milliseconds linger) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + linger;
  char sink[4096];
  while (waitFor(fd, POLLIN, until)) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  ::close(fd);
}

// A connection's bytes for the HTTP library, with the limits its own socket
// stream does not have: a deadline for each request however its bytes
// trickle in, a cap on a request's line and headers, and the option to stop
// writing once an event stream has been handed over.
//
// A request's head is passed on a whole line at a time, and a Range header
// is dropped on the way: byte ranges serve no one here, and the library
// matches a Range header with a regular expression that recurses once per
// range, which a few thousand ranges turn into a stack overflow.
class ConnectionStream final : public httplib::Stream {
public:
  ConnectionStream(int fd, int stop) : fd_(fd), stop_(stop) {}

  // A request begins: its bytes must all be in by the deadline.
  void beginRequest() {
    // Bytes passed on as the last body's but not read belong to this head.
    raw_.insert(0, ready_);
    ready_.clear();
    deadline_ = Clock::now() + requestDeadline;
    headBytes_ = 0;
    bodyBytes_ = 0;
    inHead_ = true;
  }
  // From now on the connection belongs to someone else; the library's answer
  // is dropped.
  void handOver() { handedOver_ = true; }
  bool handedOver() const { return handedOver_; }
  bool hasBuffered() const { return !ready_.empty() || !raw_.empty(); }

  bool is_readable() const override { return hasBuffered() || waitFor(fd_, POLLIN, deadline_, stop_); }
  bool is_writable() const override { return !handedOver_ && waitFor(fd_, POLLOUT, Clock::now() + writeTimeout); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (ready_.empty()) {
      if (inHead_) {
        if (!nextHeadLine()) return -1;
      } else {
        if (raw_.empty() && !receive()) return eof_ ? 0 : -1;
        // The library skips a body longer than it takes by reading all of it.
        bodyBytes_ += raw_.size();
        if (bodyBytes_ > wireBodyLimit) return -1;
        ready_.swap(raw_);
      }
    }
    const std::size_t n = std::min(size, ready_.size());
    std::memcpy(ptr, ready_.data(), n);
    ready_.erase(0, n);
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (handedOver_) return static_cast<ssize_t>(size);
    return sendAll(fd_, std::string_view(ptr, size), Clock::now() + writeTimeout) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

private:
  // More bytes from the socket into raw_, by the deadline; false at its end
  // (eof_) or when the time is up.
  bool receive() {
    if (!waitFor(fd_, POLLIN, deadline_, stop_)) return false;
    char buffer[4096];
    ssize_t got;
    do {
      got = ::recv(fd_, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      eof_ = got == 0;
      return false;
    }
    raw_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  // The head's next line into ready_, whole; the empty line that ends the
  // head ends it here too.
  bool nextHeadLine() {
    for (;;) {
      const std::size_t end = raw_.find('\n');
      if (end == std::string::npos) {
        if (headBytes_ + raw_.size() > headBytesLimit || !receive()) return false;
        continue;
      }
      std::string line = raw_.substr(0, end + 1);
      raw_.erase(0, end + 1);
      headBytes_ += line.size();
      if (headBytes_ > headBytesLimit) return false;
      if (line == "\r\n" || line == "\n") inHead_ = false;
      if (line.size() >= 6 && strncasecmp(line.c_str(), "range:", 6) == 0) continue;
      ready_ = std::move(line);
      return true;
    }
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (get(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  int fd_;
  int stop_;
  Clock::time_point deadline_ = Clock::now() + requestDeadline;
  std::string raw_;   // received, not yet passed on
  std::string ready_; // passed on, not yet read
  std::size_t headBytes_ = 0;
  std::size_t bodyBytes_ = 0;
  bool inHead_ = true;
  bool eof_ = false;
  bool handedOver_ = false;
};

// What the request being answered on this thread asks of its connection.
struct ConnectionWishes {
  ConnectionStream* stream = nullptr;
  bool streamsAllowed = false; // an event stream may take the connection over
  bool close = false;          // answered, but the rest of its bytes are not to be read
  bool refuseAll = false;      // the server is full: 503 to whatever comes
};
thread_local ConnectionWishes wishes;

// Answers a connection's requests on threads of our own: a fixed number,
// made before the server says it is serving, with small stacks; a connection
// that finds them all busy is refused at once instead of waiting in a queue.
class ConnectionPool final : public httplib::TaskQueue {
public:
  explicit ConnectionPool(std::size_t threads) {
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, workerStackBytes);
    for (std::size_t i = 0; i < threads; ++i) {
      pthread_t thread;
      const int error = ::pthread_create(&thread, &attributes, &ConnectionPool::work, this);
      if (error != 0) {
        ::pthread_attr_destroy(&attributes);
        shutdown();
        throw Failure(exitOSError, "cannot start the preview's " + std::to_string(threads) + " connection threads (" +
                                       std::strerror(error) + "); raise the limit on memory or threads (ulimit -v, -u)");
      }
      threads_.push_back(thread);
    }
    ::pthread_attr_destroy(&attributes);
  }
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock lock(mutex_);
      if (busy_ + jobs_.size() < threads_.size() && !stopping_) {
        jobs_.push_back(std::move(fn));
        wake_.notify_one();
        return;
      }
    }
    // On the accepting thread: the answer is written at once, not read for.
    wishes.refuseAll = true;
    fn();
    wishes.refuseAll = false;
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
    }
    wake_.notify_all();
    for (pthread_t thread : threads_) ::pthread_join(thread, nullptr);
    threads_.clear();
  }

private:
  static void* work(void* self) {
    auto& pool = *static_cast<ConnectionPool*>(self);
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(pool.mutex_);
        pool.wake_.wait(lock, [&] { return pool.stopping_ || !pool.jobs_.empty(); });
        if (pool.jobs_.empty()) return nullptr;
        job = std::move(pool.jobs_.front());
        pool.jobs_.pop_front();
        ++pool.busy_;
      }
      job();
      std::lock_guard lock(pool.mutex_);
      --pool.busy_;
    }
  }

  std::vector<pthread_t> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

// The open pages' event streams, all held by one thread: a page left open
// costs a socket, not a connection thread. Each stream is told the document
// when it connects and again whenever it changes.
class EventHub {
public:
  // `event` answers the current version and its event's text.
  explicit EventHub(std::function<std::pair<std::uint64_t, std::string>()> event)
      : event_(std::move(event)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0) throw Failure(exitOSError, std::string("cannot start the preview's event streams: ") + std::strerror(errno));
    thread_ = std::thread([this] { loop(); });
  }
  ~EventHub() { stop(); }

  // Takes `fd` over, with the stream's head still to send; false when full.
  bool adopt(int fd, std::string head) {
    std::lock_guard lock(mutex_);
    if (stopping_ || count_ + arrivals_.size() >= streamCap) return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    arrivals_.push_back(Reader{fd, std::move(head), 0, Clock::now()});
    poke();
    return true;
  }

  void changed() { poke(); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    poke();
    if (thread_.joinable()) thread_.join();
    ::close(wake_);
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return count_ + arrivals_.size();
  }

private:
  struct Reader {
    int fd;
    std::string pending;
    std::uint64_t seen;
    Clock::time_point lastSent;
  };

  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
  }

  void loop() {
    std::list<Reader> readers;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        readers.splice(readers.end(), arrivals_);
        if (stopping_) break;
      }
      const auto [version, event] = event_();
      const auto now = Clock::now();
      for (Reader& r : readers) {
        if (r.seen != version) {
          r.pending += event;
          r.seen = version;
          r.lastSent = now;
        } else if (r.pending.empty() && now - r.lastSent >= streamKeepAlive) {
          r.pending += ": still here\n\n";
          r.lastSent = now;
        }
      }
      std::vector<pollfd> polled{{wake_, POLLIN, 0}};
      for (Reader& r : readers) {
        flush(r);
        polled.push_back({r.fd, static_cast<short>(POLLIN | (r.pending.empty() ? 0 : POLLOUT)), 0});
      }
      {
        std::lock_guard lock(mutex_);
        count_ = readers.size();
      }
      ::poll(polled.data(), polled.size(), static_cast<int>(std::chrono::milliseconds(streamPoll).count()));
      std::uint64_t drained;
      [[maybe_unused]] const auto ignored = ::read(wake_, &drained, sizeof drained);
      std::size_t i = 1;
      for (auto it = readers.begin(); it != readers.end(); ++i) {
        bool gone = it->fd < 0 || it->pending.size() > streamBacklogLimit;
        if (!gone && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
          // A reader sends nothing more once its stream is open: anything
          // readable is its end, or bytes it has no business sending.
          char byte;
          const ssize_t got = ::recv(it->fd, &byte, 1, MSG_DONTWAIT);
          gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) || got > 0;
        }
        if (gone) {
          if (it->fd >= 0) ::close(it->fd);
          it = readers.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (Reader& r : readers) ::close(r.fd);
    std::lock_guard lock(mutex_);
    for (Reader& r : arrivals_) ::close(r.fd);
    arrivals_.clear();
  }

  static void flush(Reader& r) {
    while (!r.pending.empty() && r.fd >= 0) {
      const ssize_t sent = ::send(r.fd, r.pending.data(), r.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        r.pending.erase(0, static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        ::close(r.fd);
        r.fd = -1;
      }
    }
  }

  std::function<std::pair<std::uint64_t, std::string>()> event_;
  int wake_;
  mutable std::mutex mutex_;
  std::list<Reader> arrivals_;
  std::size_t count_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

bool isLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// Whether every address `host` names is this machine's loopback.
bool namesOnlyLoopback(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool loopback = true;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) loopback = loopback && isLoopback(a->ai_addr);
  ::freeaddrinfo(found);
  return loopback;
}

// A Host header's name without its port: "127.0.0.1", "localhost", "[::1]".
std::string hostName(const std::string& host) {
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  const auto colon = host.rfind(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

// Names a page on this machine can reach the server by, which a page
// elsewhere cannot take over by rebinding its own name: localhost, and the
// literal loopback addresses.
bool isLoopbackName(const std::string& name) {
  if (name == "localhost" || name == "[::1]") return true;
  in_addr v4{};
  // inet_aton takes the short forms a browser may pass on ("127.1").
  return ::inet_aton(name.c_str(), &v4) != 0 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class HttpPreviewServer final : public PreviewServer {
public:
  HttpPreviewServer(PreviewHandlers handlers, std::string source, std::string text)
      : handlers(std::move(handlers)), source(std::move(source)), text(std::move(text)), server(*this) {
    routes();
  }
  ~HttpPreviewServer() override {
    stop();
    if (hub) hub->stop();
    // The pool the library was handed is gone with its listening; one never
    // handed over is joined here, before the signal its threads watch closes.
    pool.reset();
    ::close(stopSignal);
  }

  int bind(const std::string& host, int port) override {
    loopbackOnly = namesOnlyLoopback(host);
    // Everything the server needs to answer is made before it says it can:
    // the connection threads and the event streams' thread.
    if (!pool) pool = std::make_unique<ConnectionPool>(connectionCap);
    if (!hub) {
      hub = std::make_unique<EventHub>([this] {
        std::lock_guard lock(mutex);
        return std::pair{version_, documentEventLocked()};
      });
    }
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) throw Failure(exitUnavailable, "cannot listen on " + host + ":" + std::to_string(port));
    server.lengthenBacklog();
    return bound;
  }

  bool loopback() const override { return loopbackOnly; }

  void run() override {
    if (!pool) throw Failure(exitSoftware, "the preview server runs only once it is bound");
    // The library deletes what it is handed when it stops listening.
    server.new_task_queue = [this] { return pool.release(); };
    server.listen_after_bind();
  }

  void stop() override {
    stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(stopSignal, &one, sizeof one);
    if (hub) hub->stop();
    server.stop();
  }

  bool stopped() const { return stopping; }

  void publish(std::string next) override {
    {
      std::lock_guard lock(mutex);
      if (next == text) return;
      text = std::move(next);
      ++version_;
    }
    if (hub) hub->changed();
  }

  std::uint64_t version() const override {
    std::lock_guard lock(mutex);
    return version_;
  }

  std::string exchange(std::string_view request) override {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    std::string answer;
    // The answer is read while the request is answered: it may be larger
    // than the pair's buffer.
    std::thread reader([&answer, fd = pair[0], request] {
      sendAll(fd, request, Clock::now() + 10s);
      ::shutdown(fd, SHUT_WR);
      char buffer[65536];
      for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          answer.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          break;
        }
      }
    });
    server.answer(pair[1], /*streams=*/false);
    reader.join();
    ::close(pair[0]);
    return answer;
  }

private:
  // The library's server, answering each connection through the stream above.
  class Server final : public httplib::Server {
  public:
    explicit Server(HttpPreviewServer& owner) : owner_(owner) {}

    // One connection: its requests in turn, until it closes, idles or the
    // server stops; `streams`: an event stream may take the connection over.
    void answer(int fd, bool streams) {
      ConnectionStream stream(fd, owner_.stopSignal);
      if (wishes.refuseAll) {
        refuseFull(fd);
        return;
      }
      wishes = ConnectionWishes{&stream, streams};
      bool first = true;
      for (std::size_t count = 0; count < 100; ++count) {
        const auto idle = Clock::now() + (first ? requestDeadline : keepAliveIdle);
        bool readable = stream.hasBuffered();
        while (!readable && Clock::now() < idle && !owner_.stopped()) {
          readable = waitFor(fd, POLLIN, idle, owner_.stopSignal);
        }
        if (!readable) break;
        first = false;
        stream.beginRequest();
        bool closed = false;
        const bool lastOne = count == 99 || owner_.stopped();
        const bool ok = process_request(stream, lastOne, closed, nullptr);
        if (stream.handedOver()) {
          if (owner_.hub && owner_.hub->adopt(fd, eventStreamHead())) {
            wishes = {};
            return;
          }
          sendAll(fd, tooManyStreams(), Clock::now() + writeTimeout);
          break;
        }
        if (!ok || closed || wishes.close || lastOne) break;
      }
      wishes = {};
      closeGracefully(fd, 200ms);
    }

    // The library listens with a backlog of five. A burst of connections
    // past it is not refused but left half open, to be accepted after some
    // that came later: the cap on connections would then count them in the
    // wrong order. Listening again only lengthens the queue.
    void lengthenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  private:
    bool process_and_close_socket(socket_t sock) override {
      answer(sock, true);
      return true;
    }

    static std::string eventStreamHead() {
      return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
             "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n";
    }

    std::string plainAnswer(int status, const char* reason, const std::string& body) {
      return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\nRetry-After: 1\r\n\r\n" +
             body;
    }

    std::string tooManyStreams() {
      return plainAnswer(503, "Service Unavailable",
                         owner_.handlers.refusal("server.busy",
                                                 "the preview holds " + std::to_string(streamCap) +
                                                     " event streams already; close a page and try again"));
    }

    void refuseFull(int fd) {
      const std::string answer = plainAnswer(
          503, "Service Unavailable",
          owner_.handlers.refusal("server.busy",
                                  "the preview is answering " + std::to_string(connectionCap) +
                                      " connections already; try again in a moment"));
      sendAll(fd, answer, Clock::now() + 100ms);
      closeGracefully(fd, 50ms);
    }

    HttpPreviewServer& owner_;
  };

  PreviewHandlers handlers;
  std::string source;

  mutable std::mutex mutex;
  std::string text;
  std::uint64_t version_ = 1;
  std::atomic<bool> stopping{false};
  // Readable once the server stops: every wait on a connection watches it.
  int stopSignal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  bool loopbackOnly = true;

  Server server;
  std::unique_ptr<ConnectionPool> pool;
  std::unique_ptr<EventHub> hub;

  std::string documentJsonLocked() const {
    Json document{{"source", source}, {"text", text}, {"version", version_}};
    if (handlers.textProblem) {
      if (std::string problem = handlers.textProblem(text); !problem.empty()) document["problem"] = std::move(problem);
    }
    document.update(handlers.facts);
    // A file name or text with bytes that are not UTF-8 is still sent, with
    // each such byte as U+FFFD; the page is told separately (facts).
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  std::string documentJson() const {
    std::lock_guard lock(mutex);
    return documentJsonLocked();
  }
  std::string documentEventLocked() const {
    return "event: document\nid: " + std::to_string(version_) + "\ndata: " + documentJsonLocked() + "\n\n";
  }

  void refuse(httplib::Response& res, int status, std::string code, std::string message, bool close = true) {
    res.status = status;
    res.set_content(handlers.refusal(std::move(code), std::move(message)), "application/json");
    // The request's body, if any, was not read: nothing after it can be.
    if (close) wishes.close = true;
  }

  // What is refused before a request's body is read, so that no body is read
  // for nothing and none is decoded at all.
  bool refusedUpFront(const httplib::Request& req, httplib::Response& res) {
    if (loopbackOnly) {
      // Listening on loopback, the server answers only to loopback names: a
      // page elsewhere that rebinds its own name to 127.0.0.1 gets nothing,
      // the served file included.
      if (!req.has_header("Host") || !isLoopbackName(lowercase(hostName(req.get_header_value("Host"))))) {
        refuse(res, 403, "request.host", "this server answers only to localhost and loopback addresses such as 127.0.0.1");
        return true;
      }
    }
    // A page of another origin may send simple requests without asking: they
    // are refused, so no such page can make the server work or read from it.
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + req.get_header_value("Host")) {
      refuse(res, 403, "request.origin", "requests from pages of other origins are refused");
      return true;
    }
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      res.set_header("Allow", "GET, POST");
      refuse(res, 405, "request.method", "the preview answers GET and POST only");
      return true;
    }
    const bool chunked = req.has_header("Transfer-Encoding");
    const std::size_t lengths = req.get_header_value_count("Content-Length");
    if (chunked && lengths > 0) {
      refuse(res, 400, "request.framing", "a request may carry Content-Length or Transfer-Encoding, not both");
      return true;
    }
    for (std::size_t i = 1; i < lengths; ++i) {
      if (req.get_header_value("Content-Length", i) != req.get_header_value("Content-Length")) {
        refuse(res, 400, "request.framing", "the request gives two different Content-Lengths");
        return true;
      }
    }
    if (chunked && lowercase(req.get_header_value("Transfer-Encoding")) != "chunked") {
      refuse(res, 400, "request.framing", "the only transfer encoding taken is chunked");
      return true;
    }
    if (req.has_header("Content-Encoding") && lowercase(req.get_header_value("Content-Encoding")) != "identity") {
      // Decoding a compressed body is where a small request becomes a huge one.
      refuse(res, 415, "request.encoding", "a request body must not be compressed (Content-Encoding)");
      return true;
    }
    if (req.method == "POST") {
      if (!chunked && lengths == 0) {
        refuse(res, 411, "request.length", "a POST must say how long its body is (Content-Length)");
        return true;
      }
      if (req.is_multipart_form_data()) {
        refuse(res, 415, "request.contentType", "send the request as JSON (application/json), not as a form");
        return true;
      }
    }
    return false;
  }

  // The body, read as it arrives and refused as soon as it passes the limit,
  // whether its length was given or it came in chunks.
  std::optional<std::string> readBody(const httplib::ContentReader& reader, httplib::Response& res) {
    std::string body;
    bool over = false;
    const bool read = reader([&](const char* data, std::size_t length) {
      if (body.size() + length > simulator::previewBodyLimit) {
        over = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (over || res.status == 413) {
      refuse(res, 413, "request.tooLarge",
             "the request is over the limit of " + std::to_string(simulator::previewBodyLimit) + " bytes");
      return std::nullopt;
    }
    if (!read) {
      refuse(res, 400, "request.incomplete", "the request's body did not arrive whole");
      return std::nullopt;
    }
    return body;
  }

  void reply(httplib::Response& res, const simulator::PreviewAnswer& answer) {
    res.status = statusOf(answer.outcome);
    res.set_content(answer.body, answer.contentType);
  }

  void routes() {
    server.set_payload_max_length(simulator::previewBodyLimit);
    // Headers and body go out in separate writes; waiting to coalesce them
    // meets the client's delayed acknowledgement and costs 40 ms a frame.
    server.set_tcp_nodelay(true);
    // The library's default shares the port with any other listener on it
    // (SO_REUSEPORT), so a second preview would split the requests with the
    // first instead of failing. Reuse of a port left in TIME_WAIT is enough.
    server.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return refusedUpFront(req, res) ? httplib::Server::HandlerResponse::Handled
                                      : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", pagePolicy);
      res.set_content(servePage, "text/html; charset=utf-8");
    });
    server.Get("/api/document", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(documentJson(), "application/json");
    });
    server.Post("/api/render", [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
      if (const auto body = readBody(reader, res)) reply(res, handlers.render(*body));
    });
    server.Post("/api/check", [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
      if (const auto body = readBody(reader, res)) reply(res, handlers.check(*body));
    });
    for (const char* path : {"/api/render", "/api/check"}) {
      server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", "POST");
        refuse(res, 405, "request.method", "this address takes a POST with a JSON body", false);
      });
    }
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
      // The connection goes to the event hub, which sends the stream's head
      // and its events; the library's own answer is dropped. Where a stream
      // cannot be held (one exchange of bytes), the document as it stands.
      if (wishes.streamsAllowed && wishes.stream != nullptr) {
        wishes.stream->handOver();
        return;
      }
      std::lock_guard lock(mutex);
      res.set_content(documentEventLocked(), "text/event-stream");
    });
    // Whatever else is asked for is refused: no path names a file.
    server.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      std::string body;
      if (res.status == 413) {
        body = handlers.refusal("request.tooLarge",
                                "the request is over the limit of " + std::to_string(simulator::previewBodyLimit) + " bytes");
        wishes.close = true;
      } else if (res.status == 404) {
        body = handlers.refusal("request.notFound", "nothing is served at " + req.path);
      } else {
        body = handlers.refusal("request.refused", "the request was refused");
        wishes.close = true;
      }
      res.set_content(body, "application/json");
    });
    server.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
      std::string what = "unknown";
      try {
        if (error) std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      res.status = 500;
      res.set_content(handlers.refusal("server.failed", "the request could not be answered: " + what), "application/json");
    });
  }
};

} // namespace

std::unique_ptr<PreviewServer> makePreviewServer(PreviewHandlers handlers, std::string source, std::string text) {
  return std::make_unique<HttpPreviewServer>(std::move(handlers), std::move(source), std::move(text));
}

} // namespace cli

// What `serve` looks up in the module: a plain name, and arguments it gives up.
extern "C" [[gnu::visibility("default")]] cli::PreviewServer* offer_activity_make_preview_server(
    cli::PreviewHandlers* handlers, std::string* source, std::string* text) {
  return cli::makePreviewServer(std::move(*handlers), std::move(*source), std::move(*text)).release();
}
