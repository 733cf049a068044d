#include "server/connection.hpp"
#include "simulator/findings/codes.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {

// What one read asks of the socket; a request's head and body are read in
// as many as they take.
constexpr std::size_t readChunk = 16 * 1024;
// A connection closed after an answer reads and drops what its client still
// sends for this long: closing over unread bytes would reset the connection
// and could discard the answer before the client reads it.
constexpr auto closeLinger = 200ms;
constexpr auto refusedLinger = 50ms;

std::string seconds(std::chrono::milliseconds span) { return std::to_string(span.count() / 1000) + " seconds"; }

} // namespace

void ConnectionSet::add(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  held_.emplace(connection.get(), connection);
}

void ConnectionSet::remove(const Connection* connection) {
  std::lock_guard lock(mutex_);
  held_.erase(connection);
}

std::size_t ConnectionSet::size() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::vector<std::shared_ptr<Connection>> ConnectionSet::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Connection>> out;
  for (const auto& [key, held] : held_) {
    if (auto connection = held.lock()) out.push_back(std::move(connection));
  }
  return out;
}

Connection::Connection(ConnectionContext context, asio::io_context& io, Socket socket)
    : context_(context), io_(io), socket_(std::move(socket)), timer_(io),
      buffer_(context.limits.headBytes + readChunk) {}

Connection::~Connection() {
  releaseUpload();
  if (context_.set != nullptr) context_.set->remove(this);
}

void Connection::releaseUpload() {
  if (holdsUpload_) --context_.uploads;
  holdsUpload_ = false;
}

void Connection::start() {
  // Headers and body go out in one write, and an answer is sent the moment
  // it is drawn: waiting to coalesce it meets the client's delayed
  // acknowledgement and costs 40 ms a frame. A pair of local sockets has no
  // such option, and needs none.
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  nextRequest();
}

void Connection::refuse(Answer answer) {
  answer.close = true;
  write(std::move(answer));
}

void Connection::stop() {
  if (state_ == State::idle) {
    close();
  } else if (state_ == State::head || state_ == State::body) {
    error_code ignored;
    socket_.cancel(ignored);
    Answer answer = context_.routes.busy("the preview is stopping");
    answer.close = true;
    write(std::move(answer));
  }
  // Being answered: the answer goes out, then the connection closes, as
  // onWritten sees the server stopping. Working: the pool answers it.
}

void Connection::nextRequest() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(context_.limits.headBytes));
  // The body's cap is set once the head passed the policy, which refuses an
  // over-long Content-Length in its turn. Not boost::none: this Beast
  // compares a length with an empty limit as over it.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  lineSeen_ = headSeen_ = headOnly_ = keepAlive_ = continueSent_ = false;
  if (context_.stopping || served_ >= context_.limits.requestsPerConnection) {
    closeGracefully(closeLinger);
    return;
  }
  if (buffer_.size() > 0) {
    // The client sent its next request before the last answer: it is read
    // with a request's deadline at once.
    state_ = State::head;
    arm(context_.limits.requestDeadline);
    parse();
    return;
  }
  state_ = State::idle;
  arm(served_ == 0 ? context_.limits.requestDeadline : context_.limits.keepAliveIdle);
  read();
}

void Connection::read() {
  if (readPending_) return;
  const std::size_t room = buffer_.max_size() - buffer_.size();
  if (room == 0) {
    // The parser takes a head whole: a head that fills the buffer is over
    // its cap, which the parser says on its own before this.
    refuseRequest(Refusal{431, simulator::code("request.refused"), "the request's headers are too large"});
    return;
  }
  readPending_ = true;
  socket_.async_read_some(
      buffer_.prepare(std::min(room, readChunk)),
      [self = shared_from_this()](error_code error, std::size_t bytes) { self->onRead(error, bytes); });
}

void Connection::onRead(error_code error, std::size_t bytes) {
  readPending_ = false;
  // A deadline or a stop took the connection elsewhere while this waited.
  if (!reading()) return;
  if (error) {
    if (state_ == State::idle || error != asio::error::eof) {
      close();
    } else {
      // The client ended its side midway through a request; it may still
      // read the answer.
      refuseRequest(incompleteRequest("the request's bytes ended before the request did"));
    }
    return;
  }
  buffer_.commit(bytes);
  if (state_ == State::idle) {
    // A request begins: all of it must be in by its deadline, however slowly
    // its bytes trickle in.
    state_ = State::head;
    arm(context_.limits.requestDeadline);
  }
  parse();
}

void Connection::parse() {
  for (;;) {
    if (!lineSeen_) {
      // The parser's cap counts the whole head; the request line has its own.
      const auto data = buffer_.data();
      const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
      const std::size_t end = bytes.substr(0, context_.limits.requestLineBytes + 2).find('\n');
      if (end != std::string_view::npos) {
        lineSeen_ = true;
      } else if (bytes.size() > context_.limits.requestLineBytes + 1) {
        refuseRequest(requestLineTooLong(context_.policy));
        return;
      }
    }
    error_code error;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error == http::error::need_more) {
      if (state_ == State::body && parser_->chunked() && bareLineFeed()) {
        refuseRequest(refusalOfParse(http::error::bad_chunk, context_.policy));
        return;
      }
      read();
      return;
    }
    if (error) {
      refuseRequest(error == http::error::body_limit ? bodyTooLarge(bodyLimit_)
                                                     : refusalOfParse(error, context_.policy));
      return;
    }
    if (parser_->is_header_done() && !headSeen_) {
      headSeen_ = true;
      if (!onHead()) return;
      continue;
    }
    if (parser_->is_done()) {
      onRequest();
      return;
    }
    if (used == 0 || buffer_.size() == 0) {
      read();
      return;
    }
  }
}

bool Connection::bareLineFeed() const {
  // The parser waits for a chunk's line to end in CR LF, and would wait out
  // the deadline for a client that ends it with LF alone. What it has not
  // taken is a chunk's size line (after the CR LF that ended the chunk
  // before), or the last chunk's trailer: framing, where a lone LF never is.
  const auto data = buffer_.data();
  std::string_view bytes(static_cast<const char*>(data.data()), data.size());
  if (bytes.rfind("\r\n", 0) == 0) bytes.remove_prefix(2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
  }
  return false;
}

bool Connection::bodyUnread() const { return parser_ && parser_->is_header_done() && !parser_->is_done(); }

bool Connection::onHead() {
  const http::request_header<>& head = parser_->get();
  headOnly_ = head.method() == http::verb::head;
  keepAlive_ = parser_->get().keep_alive();
  if (auto refusal = refuseHead(head, context_.policy)) {
    refuseRequest(*refusal);
    return false;
  }
  Route route = context_.routes.route(head.method(), view(head.target()));
  switch (route.kind) {
  case Route::Kind::answer:
    // A body sent with a request that takes none is not read: nothing
    // after it can be.
    route.answer.close = route.answer.close || bodyUnread();
    write(std::move(route.answer));
    return false;
  case Route::Kind::events:
    if (context_.hub != nullptr && !headOnly_ && !bodyUnread()) {
      handOver();
    } else {
      write(Answer{
          .contentType = "text/event-stream", .body = context_.routes.documentEvent().second, .close = bodyUnread()});
    }
    return false;
  case Route::Kind::work: break;
  }
  work_ = route.work;
  // The head's policy let through a length any address takes; this one's
  // own limit is checked before any of the body is read.
  bodyLimit_ = route.upload ? context_.limits.uploadBytes : context_.limits.bodyBytes;
  if (const auto length = parser_->content_length(); length && *length > bodyLimit_) {
    refuseRequest(bodyTooLarge(bodyLimit_));
    return false;
  }
  if (route.upload) {
    // Each such body is a picture: only a few are held at once, however
    // many pages send one.
    if (context_.uploads.fetch_add(1) >= context_.limits.uploads) {
      --context_.uploads;
      Answer busy = context_.routes.busy("the preview is comparing " + std::to_string(context_.limits.uploads) +
                                         " pictures already; try again in a moment");
      busy.close = bodyUnread();
      write(std::move(busy));
      return false;
    }
    holdsUpload_ = true;
  }
  state_ = State::body;
  parser_->body_limit(bodyLimit_);
  parser_->eager(true);
  // A client that asks before sending its body is told to go on only now,
  // once the head passed: an over-long one was refused above instead.
  if (!continueSent_ && boost::beast::iequals(head[http::field::expect], "100-continue") && buffer_.size() == 0 &&
      head.version() >= 11 && !parser_->is_done()) {
    writeContinue();
    return false;
  }
  return true;
}

void Connection::writeContinue() {
  continueSent_ = true;
  // Written, not read: a deadline meanwhile closes the connection, and a
  // stop lets the request go on to be refused by the stopping pool.
  state_ = State::writing;
  outHead_ = "HTTP/1.1 100 Continue\r\n\r\n";
  asio::async_write(socket_, asio::buffer(outHead_), [self = shared_from_this()](error_code error, std::size_t) {
    if (self->state_ != State::writing) return;
    if (error) {
      self->close();
      return;
    }
    self->state_ = State::body;
    self->parse();
  });
}

void Connection::onRequest() {
  state_ = State::working;
  // Drawing has no deadline of the client's; the answer will have one.
  ++timerArmed_;
  timer_.cancel();
  std::string body = std::move(parser_->get().body());
  const bool accepted = context_.pool.submit([self = shared_from_this(), body = std::move(body), work = work_,
                                              guard = asio::make_work_guard(io_)](bool run) mutable {
    Answer answer =
        run ? self->context_.routes.perform(work, body) : self->context_.routes.busy("the preview is stopping");
    answer.close = answer.close || !run;
    asio::io_context& io = self->io_;
    // The worker lets go of the connection here, so that it is freed
    // on its own thread.
    asio::post(io, [self = std::move(self), answer = std::move(answer)]() mutable { self->write(std::move(answer)); });
    guard.reset();
  });
  if (!accepted) {
    write(context_.routes.busy(context_.stopping
                                   ? "the preview is stopping"
                                   : "the preview is drawing " + std::to_string(context_.limits.queuedRequests) +
                                         " frames already; try again in a moment"));
  }
}

void Connection::refuseRequest(const Refusal& refusal) {
  // What the request still held is not read: nothing after it can be.
  Answer answer = context_.routes.refusal(refusal);
  answer.close = true;
  error_code ignored;
  if (readPending_) socket_.cancel(ignored);
  write(std::move(answer));
}

void Connection::write(Answer answer) {
  // The worker is done with the body, or it was never taken.
  releaseUpload();
  if (state_ == State::closed || state_ == State::handedOver) return;
  state_ = State::writing;
  keepAlive_ = keepAlive_ && !answer.close && !context_.stopping && served_ + 1 < context_.limits.requestsPerConnection;
  outHead_ = answerHead(answer, keepAlive_);
  outBody_ = headOnly_ ? std::string() : std::move(answer.body);
  arm(context_.limits.writeDeadline);
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(outHead_), asio::buffer(outBody_)};
  asio::async_write(socket_, buffers,
                    [self = shared_from_this()](error_code error, std::size_t) { self->onWritten(error); });
}

void Connection::onWritten(error_code error) {
  if (state_ != State::writing) return;
  if (error) {
    close();
    return;
  }
  ++served_;
  outHead_.clear();
  outBody_.clear();
  if (!keepAlive_) {
    closeGracefully(headSeen_ ? closeLinger : refusedLinger);
    return;
  }
  nextRequest();
}

void Connection::handOver() {
  if (!context_.hub->reserve()) {
    Answer answer =
        context_.routes.busy(context_.stopping ? "the preview is stopping"
                                               : "the preview holds " + std::to_string(context_.limits.streams) +
                                                     " event streams already; close a page and try again");
    answer.close = true;
    write(std::move(answer));
    return;
  }
  state_ = State::handedOver;
  ++timerArmed_;
  timer_.cancel();
  error_code error;
  const auto protocol = socket_.local_endpoint(error).protocol();
  const int fd = error ? -1 : socket_.release(error);
  if (error || fd < 0) {
    context_.hub->unreserve();
    close();
    return;
  }
  context_.hub->adopt(fd, protocol);
}

void Connection::closeGracefully(std::chrono::milliseconds linger) {
  state_ = State::closing;
  error_code ignored;
  socket_.shutdown(Socket::shutdown_send, ignored);
  arm(linger);
  drain();
}

void Connection::drain() {
  socket_.async_read_some(asio::buffer(drained_), [self = shared_from_this()](error_code error, std::size_t) {
    if (self->state_ != State::closing) return;
    if (error) {
      self->close();
    } else {
      self->drain();
    }
  });
}

void Connection::close() {
  if (state_ == State::closed || state_ == State::handedOver) return;
  // A close while a worker holds the body: the worker's answer releases it.
  if (state_ != State::working) releaseUpload();
  state_ = State::closed;
  ++timerArmed_;
  timer_.cancel();
  error_code ignored;
  socket_.close(ignored);
}

void Connection::arm(std::chrono::milliseconds after) {
  const std::uint64_t armed = ++timerArmed_;
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this(), armed](error_code error) {
    if (!error && armed == self->timerArmed_) self->onDeadline();
  });
}

void Connection::onDeadline() {
  switch (state_) {
  case State::idle:
  case State::writing:
  case State::closing: close(); return;
  case State::head:
  case State::body:
    refuseRequest(
        incompleteRequest("the request did not arrive whole within " + seconds(context_.limits.requestDeadline)));
    return;
  case State::working:
  case State::closed:
  case State::handedOver: return;
  }
}

} // namespace server
