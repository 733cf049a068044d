#include "server/preview_server.hpp"

#include "server/connection.hpp"
#include "server/event_hub.hpp"
#include "server/request_policy.hpp"
#include "server/routes.hpp"
#include "server/worker_pool.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <compare>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace server {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
using namespace std::chrono_literals;

class BeastPreviewServer final : public PreviewServer {
public:
  BeastPreviewServer(PreviewHandlers handlers, std::string source, std::string text, Limits limits)
      : limits_(limits),
        routes_(std::move(handlers), std::move(source), std::move(text)), policy_{.requestLineBytes =
                                                                                      limits.requestLineBytes,
                                                                                  .headBytes = limits.headBytes,
                                                                                  .bodyBytes = limits.bodyBytes,
                                                                                  .uploadBytes = limits.uploadBytes} {
    routes_.onSaved([this] {
      if (hub_) hub_->changed();
    });
  }

  ~BeastPreviewServer() override {
    stop();
    if (hub_) hub_->join();
    if (pool_) pool_->stop();
  }

  int bind(const std::string& host, int port) override {
    policy_.loopbackOnly = namesOnlyLoopback(host);
    // Everything the server needs to answer is made before it says it can.
    makePool();
    if (!hub_) hub_ = std::make_unique<EventHub>(limits_, [this] { return routes_.documentEvent(); });

    error_code error;
    tcp::resolver resolver(io_);
    const auto found =
        resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (!error) {
      for (const auto& entry : found) {
        tcp::acceptor acceptor(io_);
        acceptor.open(entry.endpoint().protocol(), error);
        // Reuse of a port left in TIME_WAIT, and nothing more: a second
        // preview on the same port fails instead of sharing its requests.
        if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) acceptor.bind(entry.endpoint(), error);
        // The queue is as long as the system allows: a burst of connections
        // is accepted in the order it came, and the cap counts them so.
        if (!error) acceptor.listen(SOMAXCONN, error);
        if (error) continue;
        acceptor_.emplace(std::move(acceptor));
        return acceptor_->local_endpoint().port();
      }
    }
    const std::string where = "cannot listen on " + host + ":" + std::to_string(port);
    if (error == boost::asio::error::address_in_use)
      throw StartError(StartError::Kind::portInUse, where + ": the port is in use by another program");
    throw StartError(StartError::Kind::cannotListen, where + (error ? ": " + error.message() : std::string()));
  }

  bool loopback() const override { return policy_.loopbackOnly; }

  void run() override {
    if (!acceptor_) throw std::logic_error("the preview server runs only once it is bound");
    accept();
    Thread io(
        threadStackBytes, [this] { serve(); }, "I/O thread", "preview-io");
    io.join();
    hub_->stop();
    hub_->join();
    pool_->stop();
  }

  void stop() override {
    if (!stopping_.exchange(true)) {
      stopBy_ = (Clock::now() + limits_.stopGrace).time_since_epoch().count();
      asio::post(io_, [this] {
        error_code ignored;
        if (acceptor_) acceptor_->close(ignored);
        retry_.cancel();
        for (const auto& connection : connections_.all())
          connection->stop();
      });
    }
    // Whatever waits for a worker is answered now; what is drawn finishes.
    if (pool_) pool_->cancelQueued();
    if (hub_) hub_->stop();
  }

  void publish(std::string text, nlohmann::ordered_json facts) override {
    if (routes_.publish(std::move(text), std::move(facts)) && hub_) hub_->changed();
  }

  std::uint64_t version() const override { return routes_.version(); }

  std::string exchange(std::string_view request) override {
    makePool();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    std::string answer;
    // The answer is read while the request is answered: it may be larger
    // than the pair's buffer.
    std::thread client([&answer, fd = pair[0], request] {
      std::string_view rest = request;
      while (!rest.empty()) {
        const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
      }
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
    {
      asio::io_context io(1);
      Socket socket(io);
      error_code error;
      socket.assign(asio::generic::stream_protocol(AF_UNIX, 0), pair[1], error);
      if (error) ::close(pair[1]);
      const ConnectionContext context{limits_, policy_, routes_, *pool_, nullptr, stopping_, nullptr, uploads_};
      Thread thread(
          threadStackBytes,
          [&] {
            if (!error) std::make_shared<Connection>(context, io, std::move(socket))->start();
            io.run();
          },
          "I/O thread");
    }
    client.join();
    ::close(pair[0]);
    return answer;
  }

private:
  void makePool() {
    std::call_once(poolMade_, [this] {
      pool_ = std::make_unique<WorkerPool>(
          limits_.workers, limits_.queuedRequests, threadStackBytes, [this] { routes_.rest(); }, limits_.idleAfter);
    });
  }

  // The I/O thread: until every connection is done once stopped, or the
  // grace for them runs out.
  void serve() {
    while (!io_.stopped()) {
      io_.run_for(50ms);
      if (stopping_ && Clock::now().time_since_epoch().count() >= stopBy_) io_.stop();
    }
  }

  void accept() {
    acceptor_->async_accept(accepted_, [this](error_code error) {
      if (error == asio::error::operation_aborted || stopping_) return;
      if (error) {
        // Out of descriptors, most likely: the connections held now end in
        // time, and accepting resumes then.
        retry_.expires_after(100ms);
        retry_.async_wait([this](error_code e) {
          if (!e) accept();
        });
        return;
      }
      Socket socket(std::move(accepted_));
      accepted_ = Socket(io_);
      const ConnectionContext context{limits_,    policy_,   routes_,       *pool_,
                                      hub_.get(), stopping_, &connections_, uploads_};
      if (connections_.size() >= limits_.connections) {
        std::make_shared<Connection>(context, io_, std::move(socket))
            ->refuse(routes_.busy("the preview holds " + std::to_string(limits_.connections) +
                                  " connections already; try again in a moment"));
      } else {
        auto connection = std::make_shared<Connection>(context, io_, std::move(socket));
        connections_.add(connection);
        connection->start();
      }
      accept();
    });
  }

  Limits limits_;
  Routes routes_;
  RequestPolicy policy_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> uploads_{0};
  std::atomic<Clock::rep> stopBy_{0};
  std::once_flag poolMade_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<EventHub> hub_;
  ConnectionSet connections_;
  // Declared after what its handlers reach, so that it goes first.
  asio::io_context io_{1};
  std::optional<tcp::acceptor> acceptor_;
  Socket accepted_{io_};
  asio::steady_timer retry_{io_};
};

} // namespace

std::unique_ptr<PreviewServer> makePreviewServer(PreviewHandlers handlers, std::string source, std::string text,
                                                 Limits limits) {
  return std::make_unique<BeastPreviewServer>(std::move(handlers), std::move(source), std::move(text), limits);
}

} // namespace server
