#pragma once

#include "server/push/provider_api.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// One HTTP/2 connection's protocol, bytes in and bytes out, with no socket:
// the transport (TLS or cleartext) feeds what it reads and writes what this
// gives back. Each request is answered as its stream ends.
namespace server::push {

struct SessionLimits {
  std::size_t streams = 128;
  // A request's headers, names and values together.
  std::size_t headerBytes = 16 * 1024;
  std::size_t headers = 64;
  // What the requests not yet whole on one connection keep at once, their
  // headers and bodies together: a stream past it is refused
  // (REFUSED_STREAM, so it may be sent again). A client sends each push
  // whole at once and holds little here; connections that begin requests
  // and never end them hold no more than this each.
  std::size_t heldBytes = 256 * 1024;
};

class H2Session {
public:
  using Clock = std::chrono::steady_clock;
  // `now` stamps each stream as it begins and as it is answered: a test's
  // clock, or none for the steady clock.
  explicit H2Session(ProviderApi& api, SessionLimits limits = {}, std::function<Clock::time_point()> now = {});
  ~H2Session();
  H2Session(const H2Session&) = delete;
  H2Session& operator=(const H2Session&) = delete;

  // What the peer sent; false once the connection is beyond use (a
  // protocol error, which the session has answered with GOAWAY).
  bool receive(std::string_view bytes);
  // What is to be sent now.
  std::string pending();
  // Whether the session is done: it wants neither to read nor to write.
  bool finished() const;
  // Streams open now.
  std::size_t openStreams() const;
  // Ends the connection politely: GOAWAY, then what is in flight finishes.
  void goAway();
  // Requests received whole so far: what a connection does for its keep.
  std::uint64_t requests() const;
  // Resets every stream whose request began before `begunBefore` and is not
  // whole yet, or whose answer was given before `answeredBefore` and is not
  // taken yet; answers how many.
  std::size_t resetStalled(Clock::time_point begunBefore, Clock::time_point answeredBefore);
  // How an answer given later, on another thread, is brought back: `later`
  // is handed a job to run where the session is used, then what it made is
  // to be sent. Without it, answers are taken as they are given.
  using Later = std::function<void(std::function<void(H2Session&)> job)>;
  void answerLater(Later later);
  // The answer to the request on `stream`, if the stream is still open.
  void answer(std::int32_t stream, Answer answer);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace server::push
