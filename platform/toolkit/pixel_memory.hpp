#pragma once

#include <cstddef>

// Where pictures keep their pixels. Private to the drawing backends.
namespace platform::toolkit::detail {

// Zeroed memory for one picture's pixels, given back when it goes. Blocks come
// from the kernel whole and already resident: faulting a picture's pages in
// one at a time cost a short render more than drawing into them did. A few
// blocks given back are kept for the next pictures, so a long run of pictures
// neither maps nor faults again.
class PixelBlock {
public:
  explicit PixelBlock(std::size_t bytes);
  ~PixelBlock();
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;

  unsigned char* data() const { return data_; }

private:
  unsigned char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// At most this much is held for later pictures from now on; a block larger
// than that is given back when it goes.
void keepPixelsForLater(std::size_t bytes);
// Gives back every block held for later pictures.
void releaseKeptPixels();

// What is held for later pictures, in bytes; for tests.
std::size_t keptPixelBytes();

} // namespace platform::toolkit::detail
