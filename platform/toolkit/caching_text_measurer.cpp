#include "platform/toolkit/font.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::toolkit {

namespace {

// Lengths are compared by their bits, so the hash and the equality agree even
// for -0 and NaN; two spellings of one length only cost a second measure.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::uint64_t bits(const std::optional<double>& v) { return v ? bits(*v) : 0; }

bool sameLength(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && bits(a) == bits(b);
}

struct RequestHash {
  std::size_t operator()(const TextRequest& r) const {
    std::size_t h = std::hash<std::string>{}(r.text);
    const auto mix = [&h](std::uint64_t v) {
      h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
    };
    mix(bits(r.font.size));
    mix(r.font.weight ? static_cast<std::uint64_t>(*r.font.weight) + 1 : 0);
    mix(r.font.design ? static_cast<std::uint64_t>(*r.font.design) + 1 : 0);
    mix(r.font.monospacedDigit ? 1 : 0);
    mix(bits(r.tracking));
    mix(bits(r.maxWidth));
    mix(r.maxWidth ? 1 : 0);
    mix(r.maxLines ? static_cast<std::uint64_t>(*r.maxLines) : 0x8000'0000'0000'0000u);
    mix(r.maxLines ? 1 : 0);
    mix(static_cast<std::uint64_t>(r.alignment));
    mix(r.rightToLeft ? 1 : 0);
    for (const std::string& language : r.typesettingLanguages)
      mix(std::hash<std::string>{}(language));
    mix(bits(r.widthScale));
    return h;
  }
};

struct RequestEqual {
  bool operator()(const TextRequest& a, const TextRequest& b) const {
    return a.text == b.text && bits(a.font.size) == bits(b.font.size) && a.font.weight == b.font.weight &&
           a.font.design == b.font.design && a.font.monospacedDigit == b.font.monospacedDigit &&
           bits(a.tracking) == bits(b.tracking) && sameLength(a.maxWidth, b.maxWidth) && a.maxLines == b.maxLines &&
           a.alignment == b.alignment && a.rightToLeft == b.rightToLeft &&
           a.typesettingLanguages == b.typesettingLanguages && bits(a.widthScale) == bits(b.widthScale);
  }
};

} // namespace

struct CachingTextMeasurer::Cache {
  struct Entry {
    TextRequest request;
    std::shared_ptr<const TextLayout> layout;
  };
  using Order = std::list<Entry>; // most recently used first
  using Key = std::reference_wrapper<const TextRequest>;

  std::size_t capacity;
  mutable std::mutex mutex;
  Order order;
  std::unordered_map<Key, Order::iterator, RequestHash, RequestEqual> index;
  Counts counts;

  std::shared_ptr<const TextLayout> find(const TextRequest& request) {
    const auto it = index.find(request);
    if (it == index.end()) return nullptr;
    order.splice(order.begin(), order, it->second);
    return it->second->layout;
  }

  // Returns the layout kept for the request (another thread's, if it was
  // quicker) and hands back what was dropped, to be released by the caller
  // once the lock is let go.
  std::shared_ptr<const TextLayout> insert(const TextRequest& request, std::shared_ptr<const TextLayout> layout,
                                           std::vector<std::shared_ptr<const TextLayout>>& dropped) {
    if (auto kept = find(request)) {
      dropped.push_back(std::move(layout));
      return kept;
    }
    order.push_front(Entry{request, layout});
    index.emplace(std::cref(order.front().request), order.begin());
    while (order.size() > capacity) {
      index.erase(order.back().request);
      dropped.push_back(std::move(order.back().layout));
      order.pop_back();
    }
    return layout;
  }
};

CachingTextMeasurer::CachingTextMeasurer(std::shared_ptr<const TextMeasurer> measurer, std::size_t capacity)
    : measurer_(std::move(measurer)), cache_(std::make_unique<Cache>()) {
  if (!measurer_) throw std::invalid_argument("CachingTextMeasurer: no measurer to cache");
  cache_->capacity = std::max<std::size_t>(capacity, 1);
}

CachingTextMeasurer::~CachingTextMeasurer() = default;

std::shared_ptr<const TextLayout> CachingTextMeasurer::layout(const TextRequest& request) const {
  {
    std::lock_guard lock(cache_->mutex);
    if (auto known = cache_->find(request)) {
      ++cache_->counts.hits;
      return known;
    }
    ++cache_->counts.misses;
  }
  // Measured without the cache's lock, so other threads' hits do not wait
  // for the shaping.
  std::shared_ptr<const TextLayout> measured = measurer_->layout(request);
  std::vector<std::shared_ptr<const TextLayout>> dropped;
  std::lock_guard lock(cache_->mutex);
  auto kept = cache_->insert(request, std::move(measured), dropped);
  // `dropped` is declared before the lock, so its layouts are released after
  // it: their destructors take the measurer's own lock.
  return kept;
}

CachingTextMeasurer::Counts CachingTextMeasurer::counts() const {
  std::lock_guard lock(cache_->mutex);
  Counts c = cache_->counts;
  c.entries = cache_->order.size();
  return c;
}

std::shared_ptr<const TextLayout> ScaledTextMeasurer::layout(const TextRequest& request) const {
  for (const auto& [text, scale] : scales_) {
    if (text != request.text) continue;
    TextRequest scaled = request;
    scaled.widthScale = request.widthScale * scale;
    return measurer_.layout(scaled);
  }
  return measurer_.layout(request);
}

} // namespace platform::toolkit
