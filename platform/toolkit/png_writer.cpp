#include "platform/toolkit/png_writer.hpp"

#include <libdeflate.h>

#include <algorithm>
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

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor{libdeflate_alloc_compressor(kCompressionLevel)};
  Buffer filtered;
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
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint32_t all = 0xffffffffu;
    for (int x = 0; x < width; ++x)
      all &= pixelAt(row, x);
    if ((all >> 24) != 0xff) return false;
  }
  return true;
}

void rgbRow(const unsigned char* row, int width, unsigned char* out) {
  for (int x = 0; x < width; ++x, out += 3) {
    const std::uint32_t p = pixelAt(row, x);
    out[0] = static_cast<unsigned char>(p >> 16);
    out[1] = static_cast<unsigned char>(p >> 8);
    out[2] = static_cast<unsigned char>(p);
  }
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

// Filters every row into `filtered` (line bytes a row), which may be the
// pixels themselves: row y is converted before its line is written, and its
// line ends at or before row y + 1 starts whenever a line is no longer than
// the stride.
void filterRows(const unsigned char* pixels, int width, std::size_t rows, int stride, bool rgb, unsigned char* filtered,
                Scratch& work) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * (rgb ? 3 : 4);
  const std::size_t line = rowBytes + 1; // the filter byte first
  unsigned char* raw = work.rows.atLeast(2 * rowBytes);
  unsigned char* above = raw + rowBytes;
  std::fill_n(above, rowBytes, 0); // above the first row, as PNG reads it
  for (std::size_t y = 0; y < rows; ++y) {
    const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    if (rgb) {
      rgbRow(row, width, raw);
    } else {
      rgbaRow(row, width, raw);
    }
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
  const bool inPlace = writable != nullptr && line <= static_cast<std::size_t>(stride);
  unsigned char* filtered = inPlace ? writable : work.filtered.atLeast(line * rows);
  filterRows(pixels, width, rows, stride, rgb, filtered, work);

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
