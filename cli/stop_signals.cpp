#include "cli/stop_signals.hpp"

#include <pthread.h>

#include <ctime>
#include <type_traits>
#include <utility>

namespace cli {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

std::thread StopSignals::waiter(const std::atomic<bool>& done, std::function<void()> stop) const {
  return std::thread([this, &done, stop = std::move(stop)] {
    const timespec tick{.tv_sec = 0, .tv_nsec = 100'000'000};
    bool interrupted = false;
    while (!done) {
      if (::sigtimedwait(&signals_, nullptr, &tick) > 0) interrupted = true;
      if (interrupted) stop();
    }
  });
}

} // namespace cli
