#include "server/event_hub.hpp"

#include "server/routes.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <compare>
#include <map>
#include <new>

namespace server {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {
constexpr int streamSendBuffer = 32 * 1024;
} // namespace

struct EventHub::Stream {
  explicit Stream(asio::io_context& io) : socket(io) {}
  asio::generic::stream_protocol::socket socket;
  std::string backlog; // not yet handed to the socket
  std::string sending; // being written
  // Bytes of documents superseded before they reached the socket since it
  // last took a write: how far behind the page has fallen.
  std::size_t missed = 0;
  bool writing = false;
  bool dropping = false;
  bool closed = false;
  std::uint64_t seen = 0;
  Clock::time_point lastSent = Clock::now();
  Clock::time_point dropBy{};
  char byte = 0;
};

EventHub::EventHub(const Limits& limits, Source source)
    : limits_(limits), source_(std::move(source)), work_(io_.get_executor()), ticker_(io_) {
  tick();
  thread_ = std::make_unique<Thread>(
      threadStackBytes, [this] { io_.run(); }, "event stream thread", "preview-events");
}

EventHub::~EventHub() {
  stop();
  join();
}

bool EventHub::reserve() {
  std::size_t held = count_.load();
  do {
    if (stopping_ || held >= limits_.streams) return false;
  } while (!count_.compare_exchange_weak(held, held + 1));
  return true;
}

void EventHub::unreserve() { --count_; }

void EventHub::adopt(int fd, asio::generic::stream_protocol protocol) {
  asio::post(io_, [this, fd, protocol] { add(fd, protocol); });
}

void EventHub::changed() {
  asio::post(io_, [this] { broadcast(); });
}

void EventHub::stop() {
  if (stopping_.exchange(true)) return;
  asio::post(io_, [this] {
    for (const StreamPtr& stream : std::vector(streams_))
      close(stream);
    ticker_.cancel();
    work_.reset();
  });
}

void EventHub::join() {
  std::lock_guard lock(joining_);
  if (thread_) thread_->join();
}

void EventHub::add(int fd, asio::generic::stream_protocol protocol) {
  auto stream = std::make_shared<Stream>(io_);
  error_code error;
  stream->socket.assign(protocol, fd, error);
  if (error || stopping_) {
    if (error) ::close(fd);
    --count_;
    return;
  }
  // The system's own buffer for a stream is kept small, so that a page that
  // stops reading shows in its backlog here, where it is capped, rather than
  // in megabytes the kernel would hold for it.
  stream->socket.set_option(asio::socket_base::send_buffer_size(streamSendBuffer), error);
  streams_.push_back(stream);
  const auto [version, event] = source_();
  stream->seen = version;
  enqueue(stream, eventStreamHead() + event);
  watch(stream);
}

void EventHub::broadcast() {
  const auto [version, event] = source_();
  for (const StreamPtr& stream : std::vector(streams_)) {
    if (stream->seen == version) continue;
    stream->seen = version;
    enqueue(stream, event, true);
  }
}

void EventHub::enqueue(const StreamPtr& stream, const std::string& text, bool document) {
  if (stream->closed || stream->dropping) return;
  if (document && !stream->backlog.empty()) {
    // A page needs the latest document only: one not yet handed to the
    // socket is replaced, so a page that stops reading holds two documents
    // here at most, however often the file changes.
    stream->missed += stream->backlog.size();
    stream->backlog = text;
  } else {
    stream->backlog += text;
  }
  if (stream->backlog.size() + stream->sending.size() + stream->missed > limits_.streamBacklogBytes) {
    drop(stream, "this page read its event stream too slowly: more than " +
                     std::to_string(limits_.streamBacklogBytes / 1024) +
                     " KB waited unread; reload it to follow the document");
    return;
  }
  flush(stream);
}

void EventHub::drop(const StreamPtr& stream, const std::string& why) {
  // What waits is never sent; the page is told instead, if it reads again
  // within the time an answer has.
  stream->backlog = "event: dropped\ndata: " + nlohmann::json{{"reason", why}}.dump() + "\n\n";
  stream->dropping = true;
  stream->dropBy = Clock::now() + limits_.writeDeadline;
  flush(stream);
}

void EventHub::flush(const StreamPtr& stream) {
  if (stream->writing || stream->closed || stream->backlog.empty()) return;
  stream->sending.swap(stream->backlog);
  stream->backlog.clear();
  stream->writing = true;
  asio::async_write(stream->socket, asio::buffer(stream->sending), [this, stream](error_code error, std::size_t) {
    stream->writing = false;
    stream->sending.clear();
    stream->missed = 0;
    if (error || (stream->dropping && stream->backlog.empty())) {
      close(stream);
      return;
    }
    stream->lastSent = Clock::now();
    flush(stream);
  });
}

void EventHub::watch(const StreamPtr& stream) {
  // A page sends nothing once its stream is open: anything it sends, or the
  // end of its side, is the end of the stream.
  stream->socket.async_read_some(asio::buffer(&stream->byte, 1),
                                 [this, stream](error_code, std::size_t) { close(stream); });
}

void EventHub::close(const StreamPtr& stream) {
  if (stream->closed) return;
  stream->closed = true;
  error_code ignored;
  stream->socket.close(ignored);
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
  --count_;
}

void EventHub::tick() {
  ticker_.expires_after(std::min<Clock::duration>(std::chrono::seconds(1), limits_.streamKeepAlive));
  ticker_.async_wait([this](error_code error) {
    if (error) return;
    const auto now = Clock::now();
    for (const StreamPtr& stream : std::vector(streams_)) {
      if (stream->dropping && now >= stream->dropBy) {
        close(stream);
      } else if (!stream->writing && stream->backlog.empty() && now - stream->lastSent >= limits_.streamKeepAlive) {
        enqueue(stream, ": still here\n\n");
      }
    }
    tick();
  });
}

} // namespace server
