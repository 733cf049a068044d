#pragma once

#include "server/event_hub.hpp"
#include "server/preview_server.hpp"
#include "server/request_policy.hpp"
#include "server/routes.hpp"
#include "server/worker_pool.hpp"

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

using Socket = boost::asio::generic::stream_protocol::socket;

class Connection;

// The connections a server holds, so that stopping reaches each of them.
class ConnectionSet {
public:
  void add(const std::shared_ptr<Connection>& connection);
  void remove(const Connection* connection);
  std::size_t size() const;
  std::vector<std::shared_ptr<Connection>> all() const;

private:
  mutable std::mutex mutex_;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> held_;
};

// What every connection of one server shares.
struct ConnectionContext {
  const Limits& limits;
  const RequestPolicy& policy;
  Routes& routes;
  WorkerPool& pool;
  EventHub* hub; // none: an event stream is answered whole, as the document
  const std::atomic<bool>& stopping;
  ConnectionSet* set; // none: a connection no stop needs to reach
  // Bodies as large as an upload being read or worked on, of every
  // connection (Limits::uploads).
  std::atomic<std::size_t>& uploads;
};

// One HTTP/1.1 connection, read and written on its I/O thread without ever
// blocking it: each request's head and body must arrive within a deadline
// and under their caps, its head passes the policy before any body is read,
// and its work goes to the workers while the thread serves other sockets.
// An event stream's connection is handed to the hub whole.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(ConnectionContext context, boost::asio::io_context& io, Socket socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads its requests until the client or the server ends it.
  void start();
  // Answers this alone, then closes: the server has no room for it.
  void refuse(Answer answer);
  // On the I/O thread, once the server stops: a connection between requests
  // closes, one midway through a request's bytes is answered 503, and one
  // being answered closes after its answer.
  void stop();

private:
  enum class State { idle, head, body, working, writing, closing, closed, handedOver };

  void read();
  void onRead(boost::system::error_code error, std::size_t bytes);
  void parse();
  // False once the request is answered or handed on without its body.
  bool onHead();
  void onRequest();
  void write(Answer answer);
  void writeContinue();
  void onWritten(boost::system::error_code error);
  void nextRequest();
  void handOver();
  void closeGracefully(std::chrono::milliseconds linger);
  void drain();
  void close();
  void arm(std::chrono::milliseconds after);
  void onDeadline();
  void refuseRequest(const Refusal& refusal);
  bool reading() const { return state_ == State::idle || state_ == State::head || state_ == State::body; }
  bool bodyUnread() const;
  bool bareLineFeed() const;
  void releaseUpload();

  ConnectionContext context_;
  boost::asio::io_context& io_;
  Socket socket_;
  boost::asio::steady_timer timer_;
  std::uint64_t timerArmed_ = 0;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  State state_ = State::idle;
  bool readPending_ = false;
  bool lineSeen_ = false;
  bool headSeen_ = false;
  bool headOnly_ = false;
  bool keepAlive_ = false;
  bool continueSent_ = false;
  Work work_ = Work::render;
  std::size_t bodyLimit_ = 0;
  bool holdsUpload_ = false;
  std::size_t served_ = 0;
  std::string outHead_;
  std::string outBody_;
  char drained_[512];
};

} // namespace server
