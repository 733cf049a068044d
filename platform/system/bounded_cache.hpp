#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

// A cache that holds at most `capacity` values and drops the one used least
// recently to keep a new one, so a long scrub keeps what it comes back to
// instead of starting over empty. Safe to share between threads; values are
// handed out as copies (cheap handles, such as shared pointers).
namespace platform::system {

template <class Key, class Value> class BoundedCache {
public:
  explicit BoundedCache(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

  std::optional<Value> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->second;
  }

  void keep(const Key& key, Value value) {
    const std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
      found->second->second = std::move(value);
      order_.splice(order_.begin(), order_, found->second);
      return;
    }
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    while (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return order_.size();
  }

private:
  using Entries = std::list<std::pair<Key, Value>>;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  Entries order_; // most recently used first
  std::map<Key, typename Entries::iterator> index_;
};

} // namespace platform::system
