#include "platform/toolkit/raster.hpp"

#include "platform/toolkit/png_writer.hpp"

#include <cairo.h>

#include <cstring>
#include <iosfwd>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace platform::toolkit {

namespace {

struct Reader {
  std::string_view data;
  std::size_t at = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  if (length > reader->data.size() - reader->at) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data.data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Cairo 1.16 says "no memory" for whatever libpng gives up on, damaged data
// too (an interlaced picture cut short, say): only when its pixels really
// could not be held is it memory.
bool roomFor(const PngSize& size) {
  const std::size_t bytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
  std::unique_ptr<unsigned char[]> trial(new (std::nothrow) unsigned char[bytes]);
  return trial != nullptr;
}

} // namespace

std::optional<PngSize> pngSize(std::string_view bytes) {
  // The signature, then the IHDR chunk: its length (13), its type, the width
  // and the height, each a big-endian 32-bit number.
  static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, sizeof signature) != 0 ||
      bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  auto number = [&](std::size_t at) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < 4; ++i)
      n = (n << 8) | static_cast<unsigned char>(bytes[at + i]);
    return n;
  };
  return PngSize{number(16), number(20)};
}

PngDecoding decodePngChecked(std::string_view bytes) {
  const auto declared = pngSize(bytes);
  if (!declared) return {std::nullopt, "it is not a PNG picture"};
  if (declared->width <= 0 || declared->height <= 0) return {std::nullopt, "it declares no pixels"};
  // Divided rather than multiplied: two 32-bit sides overflow the product.
  if (declared->width > maxPicturePixels / declared->height) {
    return {std::nullopt, "it declares " + std::to_string(declared->width) + " × " + std::to_string(declared->height) +
                              " pixels, more than the " + std::to_string(maxPicturePixels / 1'000'000) +
                              " megapixels a picture may have; it is not decoded"};
  }
  // Cairo reads through libpng and hands back every colour type as the ARGB32
  // the canvas draws into, so both sides of a comparison share one layout.
  Reader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &reader);
  PngDecoding out;
  const cairo_status_t status = cairo_surface_status(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (status == CAIRO_STATUS_NO_MEMORY && !roomFor(*declared)) {
    out.problem = "there is not enough memory to decode its pixels";
  } else if (status != CAIRO_STATUS_SUCCESS || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
    out.problem = "its data is damaged or not a picture";
  } else {
    cairo_surface_flush(surface);
    Raster raster;
    raster.width = cairo_image_surface_get_width(surface);
    raster.height = cairo_image_surface_get_height(surface);
    const bool opaque = format == CAIRO_FORMAT_RGB24; // its alpha byte is undefined
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (data != nullptr && raster.width > 0 && raster.height > 0) {
      try {
        raster.pixels.reserve(static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height));
        for (int y = 0; y < raster.height; ++y) {
          const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
          for (int x = 0; x < raster.width; ++x)
            raster.pixels.push_back(opaque ? row[x] | 0xff000000u : row[x]);
        }
        out.raster = std::move(raster);
      } catch (const std::bad_alloc&) {
        out.problem = "there is not enough memory to hold its pixels";
      }
    } else {
      out.problem = "its data is damaged or not a picture";
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

std::optional<Raster> decodePng(std::string_view bytes) { return decodePngChecked(bytes).raster; }

std::string encodePng(const Raster& raster) {
  return detail::encodePng(reinterpret_cast<const unsigned char*>(raster.pixels.data()), raster.width, raster.height,
                           raster.width * 4);
}

} // namespace platform::toolkit
