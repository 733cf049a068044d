#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::toolkit {

// A picture's pixels as the drawing backends hold them: premultiplied ARGB in
// one native-endian word, row after row with no padding.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// The most pixels a picture the tool draws, or decodes to compare, may have.
// A presentation or the overview at scale 3 is a few megapixels; a contact
// sheet is split into pages under this; and a PNG that declares more is not
// decoded at all: 31 KB of PNG can declare gigabytes of pixels.
inline constexpr std::int64_t maxPicturePixels = 16'000'000;

// The width and height a PNG file declares in its header, read without
// decoding anything; none when the bytes do not begin as a PNG file.
struct PngSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
std::optional<PngSize> pngSize(std::string_view bytes);

// The pixels of a PNG file of any colour type, or why there are none: not a
// PNG file, more pixels than maxPicturePixels, damaged data, or too little
// memory to hold them.
struct PngDecoding {
  std::optional<Raster> raster;
  std::string problem;
};
PngDecoding decodePngChecked(std::string_view bytes);

// The pixels of a PNG file of any colour type; none when the bytes are not one.
std::optional<Raster> decodePng(std::string_view bytes);

// The same PNG the renderer writes for these pixels.
std::string encodePng(const Raster& raster);

} // namespace platform::toolkit
