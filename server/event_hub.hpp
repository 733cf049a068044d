#pragma once

#include "server/preview_server.hpp"
#include "server/worker_pool.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace server {

// The open pages' event streams, held on a thread of their own, apart from
// the connections being answered and the workers: a page left open costs a
// socket, and a page that stops reading costs at most its backlog, after
// which it is dropped with a last event saying why.
class EventHub {
public:
  // The document's version and its event, as every stream is sent it.
  using Source = std::function<std::pair<std::uint64_t, std::string>()>;

  // Starts the hub's thread; throws a StartError when it cannot.
  EventHub(const Limits& limits, Source source);
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Room for one more stream, held until adopt() or unreserve(); false when
  // the hub holds as many as it may, or is stopping.
  bool reserve();
  void unreserve();
  // Takes an open connection over, with a reservation: it is sent the
  // stream's head and the document now, then each new one.
  void adopt(int fd, boost::asio::generic::stream_protocol protocol);
  // The document changed.
  void changed();
  // Ends every stream, from any thread, without waiting.
  void stop();
  // Waits for the hub's thread, once stopped.
  void join();
  std::size_t size() const { return count_; }

private:
  struct Stream;
  using StreamPtr = std::shared_ptr<Stream>;

  void add(int fd, boost::asio::generic::stream_protocol protocol);
  void broadcast();
  // `document`: a newer document, which replaces one still waiting.
  void enqueue(const StreamPtr& stream, const std::string& text, bool document = false);
  void drop(const StreamPtr& stream, const std::string& why);
  void flush(const StreamPtr& stream);
  void watch(const StreamPtr& stream);
  void close(const StreamPtr& stream);
  void tick();

  const Limits& limits_;
  Source source_;
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::steady_timer ticker_;
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> stopping_{false};
  std::vector<StreamPtr> streams_; // the hub's thread only
  std::mutex joining_;
  std::unique_ptr<Thread> thread_;
};

} // namespace server
