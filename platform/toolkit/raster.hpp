#pragma once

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

// The pixels of a PNG file of any colour type; none when the bytes are not one.
std::optional<Raster> decodePng(std::string_view bytes);

// The same PNG the renderer writes for these pixels.
std::string encodePng(const Raster& raster);

} // namespace platform::toolkit
