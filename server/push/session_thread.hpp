#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// The thread the push service's session runs on: what the I/O thread hands
// it is done there one at a time, in the order handed, so the session needs
// no lock of its own and the I/O thread never waits for it. What must be
// done (a push, a request for the tokens) always is; what only informs (a
// refusal for the log) is dropped, and counted, when too much of it waits,
// so a flood of refusals costs the session nothing it cannot keep up with.
namespace server::push {

class SessionThread {
public:
  // `tick` is called when a wake asked for comes; `notesMost`: notes
  // waiting at once, past which they are dropped.
  SessionThread(std::function<void()> tick, std::size_t notesMost);
  ~SessionThread();
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  void post(std::function<void()> job);
  // `job` is told how many notes were dropped since the last that ran.
  void note(std::function<void(std::size_t dropped)> job);
  // From the session's thread: call `tick` at `unixSeconds` at the latest
  // (an earlier wake asked for stands).
  void wakeAt(double unixSeconds);
  // Everything handed so far is done, then `last`, and the thread ends.
  void drain(std::function<void()> last);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace server::push
