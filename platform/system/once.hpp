#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::system {

// A value made exactly once, by whichever caller first needs it, also when
// several threads race; later reads take no lock (std::call_once's fast path).
template <class T> class Once {
public:
  template <class Make> const T& get(Make&& make) {
    std::call_once(flag_, [&] {
      value_.emplace(std::forward<Make>(make)());
      made_.store(true, std::memory_order_release);
    });
    return *value_;
  }

  bool made() const { return made_.load(std::memory_order_acquire); }

private:
  std::once_flag flag_;
  std::optional<T> value_;
  std::atomic<bool> made_{false};
};

} // namespace platform::system
