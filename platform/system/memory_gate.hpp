#pragma once

#include <cstddef>
#include <mutex>

namespace platform::system {

// Memory lent by amount to work that says before it starts how much it will
// hold at most. Nothing waits here: work that does not fit beside what is
// lent already is told so at once, and its caller decides (a server answers
// "busy" and the client asks again), so a burst never queues up memory.
class MemoryGate {
public:
  explicit MemoryGate(std::size_t capacity) : capacity_(capacity) {}
  MemoryGate(const MemoryGate&) = delete;
  MemoryGate& operator=(const MemoryGate&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Lends `bytes` when they fit beside what is lent; false, and nothing
  // lent, when they do not.
  bool tryTake(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    if (bytes > capacity_ - taken_) return false;
    taken_ += bytes;
    return true;
  }
  void give(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    taken_ -= bytes < taken_ ? bytes : taken_;
  }
  std::size_t taken() const {
    const std::lock_guard lock(mutex_);
    return taken_;
  }

private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t taken_ = 0;
};

// What one piece of work holds of a gate, given back when it ends however it
// ends. With no gate it lends without limit.
class MemoryLoan {
public:
  explicit MemoryLoan(MemoryGate* gate) : gate_(gate) {}
  ~MemoryLoan() {
    if (gate_ != nullptr) gate_->give(bytes_);
  }
  MemoryLoan(const MemoryLoan&) = delete;
  MemoryLoan& operator=(const MemoryLoan&) = delete;

  const MemoryGate* gate() const { return gate_; }
  std::size_t bytes() const { return bytes_; }
  // Borrows `more` besides what is held; false, and nothing more held, when
  // it does not fit now.
  bool borrow(std::size_t more) {
    if (gate_ != nullptr && !gate_->tryTake(more)) return false;
    bytes_ += more;
    return true;
  }

private:
  MemoryGate* gate_;
  std::size_t bytes_ = 0;
};

} // namespace platform::system
