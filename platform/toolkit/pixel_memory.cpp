#include "platform/toolkit/pixel_memory.hpp"

#include "platform/toolkit/raster.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::toolkit::detail {
namespace {

// Enough for every picture of a render at scale 3 (the overview sheet is the
// largest, about 9 MB) and for one page of a timeline's contact sheet, the
// largest picture drawn, to find a kept block. Fresh pages are dear here:
// mapping each sheet page anew made a 48-frame timeline spend a fifth of its
// time touching memory for the first time, twice as long in all as with its
// pages' block kept (docs/performance.md).
constexpr std::size_t kKeptBytes = std::size_t{16} << 20;
constexpr std::size_t kLargestPictureBytes = static_cast<std::size_t>(maxPicturePixels) * 4;
constexpr std::size_t kKeptBlocks = 4;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer watches heap memory, not mapped memory: keep pixels where
// it can see a read or write past them.
constexpr bool kMapped = false;
#else
constexpr bool kMapped = true;
#endif

struct Kept {
  std::mutex mutex;
  std::vector<std::pair<unsigned char*, std::size_t>> blocks; // smallest first
  std::size_t bytes = 0;
  std::size_t limit = kKeptBytes + kLargestPictureBytes;
};

// Never destroyed: pictures may still be let go while the process exits.
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

std::size_t pageRounded(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

} // namespace

PixelBlock::PixelBlock(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (!kMapped) {
    data_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (data_ == nullptr) throw std::bad_alloc();
    return;
  }
  {
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    const auto fits = std::find_if(k.blocks.begin(), k.blocks.end(), [&](const auto& b) { return b.second >= bytes; });
    if (fits != k.blocks.end()) {
      std::tie(data_, capacity_) = *fits;
      k.bytes -= capacity_;
      k.blocks.erase(fits);
    }
  }
  if (data_ != nullptr) {
    std::memset(data_, 0, bytes);
    return;
  }
  capacity_ = pageRounded(bytes);
  // Fresh anonymous pages are zero, as a new picture must be.
  void* mapped = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(mapped);
}

PixelBlock::~PixelBlock() {
  if (!kMapped) {
    std::free(data_);
    return;
  }
  std::vector<std::pair<unsigned char*, std::size_t>> dropped;
  Kept& k = kept();
  std::unique_lock lock(k.mutex);
  if (capacity_ > k.limit) {
    lock.unlock();
    dropped.emplace_back(data_, capacity_);
  } else {
    const auto at =
        std::find_if(k.blocks.begin(), k.blocks.end(), [&](const auto& b) { return b.second >= capacity_; });
    k.blocks.insert(at, {data_, capacity_});
    k.bytes += capacity_;
    // Over the limits, the smallest go first: a large block is the dearer to make again.
    while (k.blocks.size() > kKeptBlocks || k.bytes > k.limit) {
      dropped.push_back(k.blocks.front());
      k.bytes -= k.blocks.front().second;
      k.blocks.erase(k.blocks.begin());
    }
    lock.unlock();
  }
  for (const auto& [data, size] : dropped)
    ::munmap(data, size);
}

void keepPixelsForLater(std::size_t bytes) {
  Kept& k = kept();
  const std::lock_guard lock(k.mutex);
  k.limit = bytes;
}

void releaseKeptPixels() {
  if (!kMapped) return;
  std::vector<std::pair<unsigned char*, std::size_t>> dropped;
  {
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    dropped.swap(k.blocks);
    k.bytes = 0;
  }
  for (const auto& [data, size] : dropped)
    ::munmap(data, size);
}

std::size_t keptPixelBytes() {
  if (!kMapped) return 0;
  Kept& k = kept();
  const std::lock_guard lock(k.mutex);
  return k.bytes;
}

} // namespace platform::toolkit::detail
