#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/png_writer.hpp"
#include "platform/toolkit/raster.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace platform::toolkit;

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels; // premultiplied ARGB, as Cairo reads it back
  bool operator==(const Decoded&) const = default;
};

Decoded decode(const std::string& png) {
  struct Reader {
    const std::string& bytes;
    std::size_t at;
  } reader{png, 0};
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
  Decoded out;
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << "not a PNG that libpng reads";
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < out.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + y * stride);
      out.pixels.insert(out.pixels.end(), row, row + out.width);
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

std::string cairoPng(cairo_surface_t* surface) {
  std::string out;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

std::string fastPng(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  return detail::encodePng(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                           cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
}

// The colour type byte of the header: 2 is RGB, 6 is RGBA.
int colourType(const std::string& png) { return static_cast<unsigned char>(png.at(25)); }

void paintAntialiasedShapes(cairo_t* cr) {
  cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 0.5);
  cairo_arc(cr, 20, 12, 9.3, 0, 6.3);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 0.5, 0, 1);
  cairo_set_line_width(cr, 1.7);
  cairo_move_to(cr, 0.5, 0.5);
  cairo_curve_to(cr, 30, 3, 10, 20, 41, 23);
  cairo_stroke(cr);
}

// Every alpha level, each with channels spread up to it, so rounding while
// unpremultiplying is compared everywhere it can differ.
void everyAlphaLevel(cairo_surface_t* surface) {
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      const std::uint32_t a = static_cast<std::uint32_t>(x);
      const auto channel = [&](int k) { return a == 0 ? 0u : static_cast<std::uint32_t>(x * 7 + y * k) % (a + 1); };
      const std::uint32_t argb = a << 24 | channel(3) << 16 | channel(5) << 8 | channel(11);
      std::memcpy(data + y * stride + x * 4, &argb, 4);
    }
  }
  cairo_surface_mark_dirty(surface);
}

TEST(EncodePng, DecodesToTheSamePixelsAsCairosOwnWriter) {
  struct Case {
    const char* name;
    int width, height;
    std::function<void(cairo_surface_t*, cairo_t*)> paint;
    int colourType;
  };
  const Case cases[] = {
      {"opaque backdrop under antialiased shapes", 43, 25,
       [](cairo_surface_t*, cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.36, 0.39, 0.45);
         cairo_paint(cr);
         paintAntialiasedShapes(cr);
       },
       2},
      {"antialiased shapes on a clear picture", 43, 25,
       [](cairo_surface_t*, cairo_t* cr) { paintAntialiasedShapes(cr); }, 6},
      {"every alpha level", 256, 9, [](cairo_surface_t* s, cairo_t*) { everyAlphaLevel(s); }, 6},
      {"one translucent pixel in the last corner of an opaque picture", 5, 3,
       [](cairo_surface_t*, cairo_t* cr) {
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_paint(cr);
         cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
         cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
         cairo_rectangle(cr, 4, 2, 1, 1);
         cairo_fill(cr);
       },
       6},
      {"a single clear pixel", 1, 1, [](cairo_surface_t*, cairo_t*) {}, 6},
      // A line as long as the stride: filtering over the pixels would write a
      // row's filter byte before reading it.
      {"an opaque column one pixel wide", 1, 4,
       [](cairo_surface_t*, cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.2, 0.6, 0.9);
         cairo_paint(cr);
       },
       2},
      {"an opaque picture two pixels wide with a different last row", 2, 3,
       [](cairo_surface_t*, cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.9, 0.1, 0.3);
         cairo_paint(cr);
         cairo_set_source_rgb(cr, 0.1, 0.8, 0.3);
         cairo_rectangle(cr, 0, 2, 2, 1);
         cairo_fill(cr);
       },
       2},
  };
  for (const Case& c : cases) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.width, c.height);
    cairo_t* cr = cairo_create(surface);
    c.paint(surface, cr);
    cairo_destroy(cr);
    const std::string fast = fastPng(surface);
    const std::string reference = cairoPng(surface);
    // Last, since it may leave the pixels filtered.
    const std::string overwriting =
        detail::encodePngOverwriting(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                                     cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);

    EXPECT_EQ(overwriting, fast) << c.name << ": filtering over the pixels writes the same file";
    EXPECT_EQ(fast.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << c.name;
    EXPECT_EQ(colourType(fast), c.colourType) << c.name;
    EXPECT_EQ(colourType(reference), c.colourType) << c.name << ": Cairo chose the same colour type";
    const Decoded got = decode(fast);
    EXPECT_EQ(got.width, c.width) << c.name;
    EXPECT_EQ(got.height, c.height) << c.name;
    EXPECT_TRUE(got == decode(reference)) << c.name;
  }
}

// Through the picture interface: a drawing that covers every pixel is
// written without an alpha channel, and the same drawing gives the same bytes.
TEST(PngPicture, WritesAnOpaqueDrawingAsRgbAndTheSameDrawingAsTheSameBytes) {
  const auto draw = [](Color background) {
    auto picture = makePicture(ImageFormat::png, {40, 20}, 3);
    picture->canvas().fill(Path::rect({{0, 0}, {40, 20}}), background);
    picture->canvas().fill(Path::capsule({{5, 5}, {30, 10}}, true), Color::sRGB(1, 0.5, 0, 0.7));
    return picture->finish();
  };
  const std::string opaque = draw(Color::black());
  EXPECT_EQ(colourType(opaque), 2);
  EXPECT_EQ(draw(Color::black()), opaque);
  EXPECT_EQ(colourType(draw(Color::black().opacity(0.99))), 6);
}

// PNG's chunk checksum, so a test can edit a header and keep it valid.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (const unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(DecodePng, DamagedDataIsSaidToBeDamagedNotToWantMemory) {
  const std::string good = encodePng(Raster{40, 30, std::vector<std::uint32_t>(40 * 30, 0xff336699u)});
  ASSERT_TRUE(decodePng(good));
  // The header says interlaced (its checksum kept right), so the data that
  // follows runs out before the passes are filled.
  std::string interlaced = good;
  interlaced[28] = 1;
  const std::uint32_t crc = crc32(std::string_view(interlaced).substr(12, 17));
  for (int k = 0; k < 4; ++k)
    interlaced[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"interlaced, its data too short", interlaced},
      {"cut in its data", good.substr(0, good.size() - 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PngDecoding decoded = decodePngChecked(c.bytes);
    EXPECT_FALSE(decoded.raster);
    EXPECT_EQ(decoded.problem, "its data is damaged or not a picture");
  }
}

} // namespace
