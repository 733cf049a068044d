#include "platform/toolkit/raster.hpp"

#include "platform/toolkit/png_writer.hpp"

#include <cairo.h>

#include <cstring>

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

} // namespace

std::optional<Raster> decodePng(std::string_view bytes) {
  // Cairo reads through libpng and hands back every colour type as the ARGB32
  // the canvas draws into, so both sides of a comparison share one layout.
  Reader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readChunk, &reader);
  std::optional<Raster> out;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
    cairo_surface_flush(surface);
    Raster raster;
    raster.width = cairo_image_surface_get_width(surface);
    raster.height = cairo_image_surface_get_height(surface);
    const bool opaque = format == CAIRO_FORMAT_RGB24; // its alpha byte is undefined
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (data != nullptr && raster.width > 0 && raster.height > 0) {
      raster.pixels.reserve(static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height));
      for (int y = 0; y < raster.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < raster.width; ++x) raster.pixels.push_back(opaque ? row[x] | 0xff000000u : row[x]);
      }
      out = std::move(raster);
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

std::string encodePng(const Raster& raster) {
  return detail::encodePng(reinterpret_cast<const unsigned char*>(raster.pixels.data()), raster.width, raster.height,
                           raster.width * 4);
}

} // namespace platform::toolkit
