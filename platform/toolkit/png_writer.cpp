#include "platform/toolkit/png_writer.hpp"

#include "platform/toolkit/pixel_memory.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace platform::toolkit::detail {
namespace {

// One filter for every row instead of libpng's per-row search: the search
// cost more than the whole compression, and "up" alone suits pictures made of
// flat fills and horizontal text as well as the search did. Measured on the
// lock-screen card at scale 3, libdeflate at this level with "up" was several
// times faster than Cairo's writer and wrote files no larger.
constexpr unsigned char kFilterUp = 2;
constexpr int kCompressionLevel = 5;

// A thread keeps buffers up to this size for its next picture; a larger
// picture's are let go once it is written, so rare large pictures do not
// hold memory in every thread that once wrote one.
constexpr std::size_t kKeptBufferBytes = std::size_t{8} << 20;

// PNG chunks hold fewer than 2^31 bytes; a larger stream goes into several.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// What encoding a picture needs besides its output, kept by each thread from
// one picture to the next: a compressor (making one allocates and clears
// tables, costing as much as compressing a small picture) and buffers of a
// few megabytes, which, freshly allocated for each picture, spent more time
// faulting their pages in than the compression took.
struct Scratch {
  // Grows, never cleared: every byte used is written first, and clearing a
  // stream buffer sized for the worst case would also make all of its pages
  // resident, though the stream fills a few per cent of it.
  struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;

    unsigned char* atLeast(std::size_t wanted) {
      if (size < wanted) {
        bytes.reset(new unsigned char[wanted]);
        size = wanted;
      }
      return bytes.get();
    }
    void trim() {
      if (size > kKeptBufferBytes) *this = {};
    }
  };
  // The filtered picture is written whole, so its memory is taken resident in
  // one go, as a picture's is, rather than faulted in a page at a time.
  struct ResidentBuffer {
    std::unique_ptr<PixelBlock> block;
    std::size_t size = 0;

    unsigned char* atLeast(std::size_t wanted) {
      if (size < wanted) {
        block.reset();
        block = std::make_unique<PixelBlock>(wanted);
        size = wanted;
      }
      return block->data();
    }
    void trim() {
      if (size > kKeptBufferBytes) *this = {};
    }
  };

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor{libdeflate_alloc_compressor(kCompressionLevel)};
  ResidentBuffer filtered;
  Buffer stream;
  Buffer rows; // the raw row and the one above it

  void trim() {
    filtered.trim();
    stream.trim();
  }
};

Scratch& scratch() {
  thread_local Scratch s;
  if (!s.compressor) throw std::bad_alloc();
  return s;
}

std::uint32_t pixelAt(const unsigned char* row, int x) {
  std::uint32_t p;
  std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
  return p;
}

bool opaque(const unsigned char* pixels, int width, int height, int stride) {
  // Two pixels to a word: the alpha bytes of both must be all ones.
  constexpr std::uint64_t alphas = 0xff000000ff000000u;
  const auto pairs = static_cast<std::size_t>(width) / 2;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint64_t all = alphas;
    for (std::size_t i = 0; i < pairs; ++i) {
      std::uint64_t two;
      std::memcpy(&two, row + i * 8, 8);
      all &= two;
    }
    if (width % 2 != 0) all &= std::uint64_t{pixelAt(row, width - 1)} | 0xffffffff00000000u;
    if ((all & alphas) != alphas) return false;
  }
  return true;
}

// Rounds as Cairo's own writer does, so a picture decodes to the same pixels
// whichever wrote it.
unsigned char unpremultiplied(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<unsigned char>((channel * 255 + alpha / 2) / alpha);
}

void rgbaRow(const unsigned char* row, int width, unsigned char* out) {
  for (int x = 0; x < width; ++x, out += 4) {
    const std::uint32_t p = pixelAt(row, x);
    const std::uint32_t alpha = p >> 24;
    if (alpha == 0xff) {
      out[0] = static_cast<unsigned char>(p >> 16);
      out[1] = static_cast<unsigned char>(p >> 8);
      out[2] = static_cast<unsigned char>(p);
    } else if (alpha == 0) {
      out[0] = out[1] = out[2] = 0;
    } else {
      out[0] = unpremultiplied((p >> 16) & 0xff, alpha);
      out[1] = unpremultiplied((p >> 8) & 0xff, alpha);
      out[2] = unpremultiplied(p & 0xff, alpha);
    }
    out[3] = static_cast<unsigned char>(alpha);
  }
}

// The "up" filter: each byte less the one above it.
void subtractAbove(const unsigned char* __restrict row, const unsigned char* __restrict above, std::size_t length,
                   unsigned char* __restrict out) {
  for (std::size_t i = 0; i < length; ++i)
    out[i] = static_cast<unsigned char>(row[i] - above[i]);
}

void putBigEndian(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

void appendBigEndian(std::string& out, std::uint32_t v) {
  unsigned char bytes[4];
  putBigEndian(bytes, v);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

void appendChunk(std::string& out, const char* type, const unsigned char* data, std::size_t length) {
  appendBigEndian(out, static_cast<std::uint32_t>(length));
  const std::size_t start = out.size();
  out.append(type, 4);
  if (length > 0) out.append(reinterpret_cast<const char*>(data), length);
  appendBigEndian(out, libdeflate_crc32(0, out.data() + start, length + 4));
}

// Each byte less the one above it, for four bytes at once with no borrow
// from one byte into the next.
std::uint32_t bytewiseDifference(std::uint32_t a, std::uint32_t b) {
  return ((a | 0x80808080u) - (b & 0x7f7f7f7fu)) ^ ((a ^ ~b) & 0x80808080u);
}

using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Four pixels' red, green and blue bytes first, in memory order.
Bytes16 rgbOfFour(Bytes16 argb) {
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_shufflevector(argb, argb, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 15, 15, 15, 15);
  } else {
    return __builtin_shufflevector(argb, argb, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 0, 0, 0, 0);
  }
}

// One row "up"-filtered into RGB, `above` becoming this row. Sixteen bytes
// are written for every four pixels' twelve, the rest overwritten by the
// next four; the last pixels are written one at a time, so nothing is written
// past the line. Built for the processors that shuffle bytes in one
// instruction too, picked when the program loads.
// Not under ThreadSanitizer: the resolver that picks the build runs while
// the program is loaded, before the sanitizer's runtime is up, and crashes.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("avx2", "ssse3", "default")]]
#endif
void filterOpaqueRow(const unsigned char* row, std::uint32_t* above, std::size_t w, unsigned char* out) {
  std::size_t x = 0;
  for (; x + 6 <= w; x += 4, out += 12) {
    Bytes16 cur, up;
    std::memcpy(&cur, row + 4 * x, 16);
    std::memcpy(&up, above + x, 16);
    std::memcpy(above + x, &cur, 16);
    const Bytes16 rgb = rgbOfFour(cur - up);
    std::memcpy(out, &rgb, 16);
  }
  for (; x < w; ++x, out += 3) {
    std::uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    const std::uint32_t d = bytewiseDifference(p, above[x]);
    above[x] = p;
    out[0] = static_cast<unsigned char>(d >> 16);
    out[1] = static_cast<unsigned char>(d >> 8);
    out[2] = static_cast<unsigned char>(d);
  }
}

// Filters every row of an opaque picture into RGB lines ("up"), which may be
// the pixels themselves: line y ends before row y + 1 starts, and from the
// second row on it also ends before the pixels of its own row still to be
// read; the first row is read from a copy.
void filterOpaqueRows(const unsigned char* pixels, int width, std::size_t rows, int stride, unsigned char* filtered,
                      Scratch& work) {
  const auto w = static_cast<std::size_t>(width);
  const std::size_t line = 3 * w + 1;
  auto* above = reinterpret_cast<std::uint32_t*>(work.rows.atLeast(8 * w));
  unsigned char* firstRow = reinterpret_cast<unsigned char*>(above + w);
  std::fill_n(above, w, 0u); // above the first row, as PNG reads it
  for (std::size_t y = 0; y < rows; ++y) {
    const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    if (y == 0) row = static_cast<const unsigned char*>(std::memcpy(firstRow, row, 4 * w));
    unsigned char* out = filtered + y * line;
    out[0] = kFilterUp;
    filterOpaqueRow(row, above, w, out + 1);
  }
}

// The same with RGBA lines and straight channels, into a buffer of its own.
void filterTranslucentRows(const unsigned char* pixels, int width, std::size_t rows, int stride,
                           unsigned char* filtered, Scratch& work) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::size_t line = rowBytes + 1; // the filter byte first
  unsigned char* raw = work.rows.atLeast(2 * rowBytes);
  unsigned char* above = raw + rowBytes;
  std::fill_n(above, rowBytes, 0); // above the first row, as PNG reads it
  for (std::size_t y = 0; y < rows; ++y) {
    rgbaRow(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, raw);
    unsigned char* out = filtered + y * line;
    out[0] = kFilterUp;
    subtractAbove(raw, above, rowBytes, out + 1);
    std::swap(raw, above);
  }
}

std::string encode(const unsigned char* pixels, unsigned char* writable, int width, int height, int stride) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("encodePng: the picture is empty");
  const bool rgb = opaque(pixels, width, height, stride);
  const std::size_t line = static_cast<std::size_t>(width) * (rgb ? 3 : 4) + 1;
  const auto rows = static_cast<std::size_t>(height);

  Scratch& work = scratch();
  // Filtering over the picture's own pixels saves a copy as large as the
  // picture, and the time spent faulting its pages in.
  // A line shorter than the stride never reaches pixels not yet read (a
  // one-pixel-wide picture's would).
  const bool inPlace = rgb && writable != nullptr && line < static_cast<std::size_t>(stride);
  unsigned char* filtered = inPlace ? writable : work.filtered.atLeast(line * rows);
  if (rgb) {
    filterOpaqueRows(pixels, width, rows, stride, filtered, work);
  } else {
    filterTranslucentRows(pixels, width, rows, stride, filtered, work);
  }

  libdeflate_compressor* c = work.compressor.get();
  const std::size_t bound = libdeflate_zlib_compress_bound(c, line * rows);
  unsigned char* stream = work.stream.atLeast(bound);
  const std::size_t streamSize = libdeflate_zlib_compress(c, filtered, line * rows, stream, bound);
  if (streamSize == 0) throw std::runtime_error("cannot write the PNG: compression failed");

  std::string out;
  out.reserve(8 + 25 + streamSize + 12 * (streamSize / kMaxChunk + 1) + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  unsigned char header[13];
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;           // bits per channel
  header[9] = rgb ? 2 : 6; // colour type: RGB or RGBA
  header[10] = 0;          // deflate
  header[11] = 0;          // adaptive filtering, the only method there is
  header[12] = 0;          // not interlaced
  appendChunk(out, "IHDR", header, sizeof header);
  for (std::size_t at = 0; at < streamSize; at += kMaxChunk) {
    appendChunk(out, "IDAT", stream + at, std::min(kMaxChunk, streamSize - at));
  }
  appendChunk(out, "IEND", nullptr, 0);
  work.trim();
  return out;
}

} // namespace

std::string encodePng(const unsigned char* pixels, int width, int height, int stride) {
  return encode(pixels, nullptr, width, height, stride);
}

std::string encodePngOverwriting(unsigned char* pixels, int width, int height, int stride) {
  return encode(pixels, pixels, width, height, stride);
}

} // namespace platform::toolkit::detail
