#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace cli {

// Ctrl-C and SIGTERM, for a command that serves until it is told to stop.
// They are taken by a waiter thread, not a handler, since only a thread may
// stop a server. Made before the command starts any thread: those inherit
// the blocked mask, so none of them is interrupted instead. The mask is put
// back when it goes, whichever way the command ends. SIGPIPE is ignored
// from then on: a client gone mid-answer must not end the process.
class StopSignals {
public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A thread that calls `stop` once a signal has come, again on every tick
  // of a tenth of a second (a stop that came before the server was
  // listening would otherwise be lost), until `done` is set.
  std::thread waiter(const std::atomic<bool>& done, std::function<void()> stop) const;

private:
  sigset_t signals_;
  sigset_t previous_;
};

} // namespace cli
