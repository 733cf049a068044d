#pragma once

#include <string>

// The PNG files pictures are written as. Private to the drawing backends, and
// open to tests and benchmarks that compare it with other writers.
namespace platform::toolkit::detail {

// Encodes Cairo's premultiplied, native-endian ARGB32 pixels as a PNG file:
// 8-bit RGB when every pixel is opaque, else 8-bit RGBA with straight
// channels. Nothing but the pixels goes into the file, so the same pixels
// always give the same bytes.
std::string encodePng(const unsigned char* pixels, int width, int height, int stride);

// The same file, from pixels that are no longer needed: they may be
// overwritten while it is made.
std::string encodePngOverwriting(unsigned char* pixels, int width, int height, int stride);

} // namespace platform::toolkit::detail
