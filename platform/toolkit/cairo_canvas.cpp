#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/pango_text_layout_internal.hpp"
#include "platform/toolkit/pixel_memory.hpp"
#include "platform/toolkit/png_writer.hpp"
#include "platform/toolkit/raster.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <cairo-svg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::toolkit {
namespace {

void setPath(cairo_t* cr, const Path& path) {
  cairo_new_path(cr);
  for (const Path::Element& e : path.elements()) {
    switch (e.verb) {
    case Path::Verb::move: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
    case Path::Verb::line: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
    case Path::Verb::cubic:
      cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
      break;
    case Path::Verb::close: cairo_close_path(cr); break;
    }
  }
}

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

class CairoCanvas final : public Canvas {
public:
  explicit CairoCanvas(cairo_t* cr) : cr_(cr) {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }

  void save() override { cairo_save(cr_); }
  void restore() override { cairo_restore(cr_); }
  void translate(double dx, double dy) override { cairo_translate(cr_, dx, dy); }
  void scale(double factor) override { cairo_scale(cr_, factor, factor); }

  void clip(const Path& path) override {
    setPath(cr_, path);
    cairo_clip(cr_);
  }

  void fill(const Path& path, Color color) override {
    if (color.alpha <= 0) return;
    setPath(cr_, path);
    setColor(cr_, color);
    cairo_fill(cr_);
  }

  void blend(const Path& path, Color color, BlendMode mode) override {
    if (color.alpha <= 0) return;
    cairo_save(cr_);
    // A grey source at saturation blend is what leaves only luminosity.
    if (mode == BlendMode::greyscale) color = Color{0.5, 0.5, 0.5, color.alpha};
    cairo_set_operator(cr_, mode == BlendMode::multiply    ? CAIRO_OPERATOR_MULTIPLY
                            : mode == BlendMode::greyscale ? CAIRO_OPERATOR_HSL_SATURATION
                                                           : CAIRO_OPERATOR_OVER);
    setPath(cr_, path);
    setColor(cr_, color);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  void stroke(const Path& path, Color color, StrokeStyle style) override {
    if (color.alpha <= 0 || !(style.width > 0)) return;
    setPath(cr_, path);
    setColor(cr_, color);
    cairo_set_line_width(cr_, style.width);
    cairo_set_line_cap(cr_, style.roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, style.roundJoins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr_);
  }

  void drawText(const TextLayout& text, Point origin, Color color) override {
    const auto* pango = dynamic_cast<const detail::PangoTextLayout*>(&text);
    if (pango == nullptr) throw std::logic_error("drawText: the text was not made by the system text measurer");
    if (color.alpha <= 0) return;
    cairo_new_path(cr_);
    setColor(cr_, color);
    pango->show(cr_, origin);
    cairo_new_path(cr_);
  }

private:
  cairo_t* cr_;
};

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
  }
}

class CairoPicture : public Picture {
public:
  CairoPicture(const CairoPicture&) = delete;
  CairoPicture& operator=(const CairoPicture&) = delete;
  ~CairoPicture() override { release(); }

  Canvas& canvas() override { return *canvas_; }

protected:
  CairoPicture() = default;

  // Dropping the context and surface may drop the last hold on a font face.
  void release() {
    const std::lock_guard lock(detail::fontMutex());
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }

  void init(cairo_surface_t* surface) {
    surface_ = surface;
    check(cairo_surface_status(surface_), "cannot create the picture");
    cr_ = cairo_create(surface_);
    canvas_.emplace(cr_);
  }

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::optional<CairoCanvas> canvas_;
  // What a streaming surface writes; it outlives the surface, which may still
  // write when it is destroyed.
  std::string stream_;
  std::string bytes_;
  bool finished_ = false;
};

int pixels(double points, double scale) { return static_cast<int>(pixelLength(points, scale)); }

class PngPicture final : public CairoPicture {
public:
  PngPicture(Size size, double scale) : PngPicture(pixels(size.width, scale), pixels(size.height, scale), scale) {}

  ~PngPicture() override { release(); }

  double scale() const { return scale_; }
  bool finished() const { return finished_; }

  Raster raster() {
    cairo_surface_flush(surface_);
    Raster out;
    out.width = cairo_image_surface_get_width(surface_);
    out.height = cairo_image_surface_get_height(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
      std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width),
                  data + static_cast<std::ptrdiff_t>(y) * stride, 4 * static_cast<std::size_t>(out.width));
    }
    return out;
  }
  cairo_surface_t* surface() const { return surface_; }

  std::string finish() override {
    if (!finished_) {
      cairo_surface_flush(surface_);
      // A finished picture is never drawn into again, so its pixels can hold
      // the filtered rows.
      bytes_ = detail::encodePngOverwriting(
          cairo_image_surface_get_data(surface_), cairo_image_surface_get_width(surface_),
          cairo_image_surface_get_height(surface_), cairo_image_surface_get_stride(surface_));
      cairo_surface_mark_dirty(surface_);
      finished_ = true;
    }
    return bytes_;
  }

private:
  PngPicture(int width, int height, double scale)
      : scale_(scale), stride_(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)),
        memory_(static_cast<std::size_t>(std::max(stride_, 0)) * static_cast<std::size_t>(std::max(height, 0))) {
    init(cairo_image_surface_create_for_data(memory_.data(), CAIRO_FORMAT_ARGB32, width, height, stride_));
    cairo_scale(cr_, scale, scale);
  }

  double scale_;
  int stride_;
  // Outlives the surface drawing into it: released before it goes.
  detail::PixelBlock memory_;
};

// A picture whose pixels are a rectangle of a sheet's: a surface over the
// sheet's memory with the sheet's stride. It starts transparent, as a picture
// of its own does, so it draws the same pixels one would, and its file is
// made from them without disturbing the sheet.
class BandPicture final : public CairoPicture {
public:
  BandPicture(PngPicture& sheet, int x, int y, int width, int height) : sheet_(sheet.surface()), x_(x), y_(y) {
    cairo_surface_flush(sheet_);
    const int stride = cairo_image_surface_get_stride(sheet_);
    unsigned char* first = cairo_image_surface_get_data(sheet_) + static_cast<std::ptrdiff_t>(y) * stride +
                           static_cast<std::ptrdiff_t>(x) * 4;
    for (int row = 0; row < height; ++row)
      std::memset(first + static_cast<std::ptrdiff_t>(row) * stride, 0, 4 * static_cast<std::size_t>(width));
    init(cairo_image_surface_create_for_data(first, CAIRO_FORMAT_ARGB32, width, height, stride));
    cairo_scale(cr_, sheet.scale(), sheet.scale());
  }

  std::string finish() override {
    if (!finished_) {
      cairo_surface_flush(surface_);
      bytes_ = detail::encodePng(cairo_image_surface_get_data(surface_), cairo_image_surface_get_width(surface_),
                                 cairo_image_surface_get_height(surface_), cairo_image_surface_get_stride(surface_));
      close();
    }
    return bytes_;
  }

  void close() {
    if (finished_) return;
    cairo_surface_flush(surface_);
    cairo_surface_mark_dirty_rectangle(sheet_, x_, y_, cairo_image_surface_get_width(surface_),
                                       cairo_image_surface_get_height(surface_));
    finished_ = true;
  }

private:
  cairo_surface_t* sheet_;
  int x_, y_;
};

// The whole number of pixels `points` covers at `scale`, if it is one.
std::optional<int> wholePixels(double points, double scale) {
  const double px = points * scale;
  if (!std::isfinite(px) || std::abs(px - std::round(px)) > 1e-6) return std::nullopt;
  return static_cast<int>(std::round(px));
}

// Cairo names each surface and image it writes into the SVG after a
// process-wide counter, so the same drawing made twice in one run, or after
// other pictures, would differ. Renumber those ids in order of first
// appearance, each kind on its own, to make the bytes depend only on the
// drawing.
std::string renumberSurfaceIds(const std::string& svg) {
  struct Kind {
    std::string_view prefix;
    std::vector<std::string> seen = {};
    std::size_t at = 0, end = 0; // its next id, [at, end); at is npos past the last

    // The next id at or after `from`: the prefix right after a quote or a
    // hash, then digits.
    void findFrom(const std::string& text, std::size_t from) {
      for (at = text.find(prefix, from); at != std::string::npos; at = text.find(prefix, at + 1)) {
        end = at + prefix.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
          ++end;
        if (end > at + prefix.size() && at > 0 && (text[at - 1] == '"' || text[at - 1] == '#')) return;
      }
    }
  };
  Kind kinds[] = {{"surface"}, {"image"}};
  for (Kind& k : kinds)
    k.findFrom(svg, 0);
  std::string out;
  out.reserve(svg.size());
  std::size_t i = 0;
  while (true) {
    Kind* kind = &kinds[0];
    for (Kind& k : kinds) {
      if (k.at < kind->at) kind = &k;
    }
    if (kind->at == std::string::npos) break;
    out.append(svg, i, kind->at - i);
    const std::string original = svg.substr(kind->at + kind->prefix.size(), kind->end - kind->at - kind->prefix.size());
    std::size_t index = 0;
    while (index < kind->seen.size() && kind->seen[index] != original)
      ++index;
    if (index == kind->seen.size()) kind->seen.push_back(original);
    out += kind->prefix;
    out += std::to_string(index + 1);
    i = kind->end;
    kind->findFrom(svg, i);
  }
  out.append(svg, i, std::string::npos);
  return out;
}

class SvgPicture final : public CairoPicture {
public:
  explicit SvgPicture(Size size) {
    init(cairo_svg_surface_create_for_stream(appendToString, &stream_, size.width, size.height));
    cairo_svg_surface_restrict_to_version(surface_, CAIRO_SVG_VERSION_1_1);
    cairo_svg_surface_set_document_unit(surface_, CAIRO_SVG_UNIT_PT);
    const double perInch = svgFallbackPixelsPerPoint * 72;
    cairo_surface_set_fallback_resolution(surface_, perInch, perInch);
  }

  std::string finish() override {
    if (!finished_) {
      // The SVG surface writes its glyphs now, reading their outlines through
      // Cairo's scaled fonts, which lock their faces themselves: no Pango
      // object is touched, so the process-wide font lock is not taken, and
      // pictures finish on every thread at once (this is most of an SVG's
      // cost, and held that lock longest).
      cairo_surface_finish(surface_);
      check(cairo_surface_status(surface_), "cannot write the SVG");
      bytes_ = renumberSurfaceIds(stream_);
      finished_ = true;
    }
    return bytes_;
  }
};

} // namespace

std::unique_ptr<Picture> makePicture(ImageFormat format, Size size, double scale) {
  if (!(size.width > 0 && size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
    throw std::invalid_argument("makePicture: the size must be positive");
  }
  switch (format) {
  case ImageFormat::png:
    if (scale != 1 && scale != 2 && scale != 3) throw std::invalid_argument("makePicture: the scale must be 1, 2 or 3");
    return std::make_unique<PngPicture>(size, scale);
  case ImageFormat::svg: return std::make_unique<SvgPicture>(size);
  }
  throw std::invalid_argument("makePicture: unknown format");
}

void closeBand(Picture& band) {
  if (auto* b = dynamic_cast<BandPicture*>(&band)) {
    b->close();
  } else {
    band.finish();
  }
}

void keepPixelsForLater(std::size_t bytes) { detail::keepPixelsForLater(bytes); }
void releaseKeptPixels() { detail::releaseKeptPixels(); }

std::size_t pixelBytes(Size size, double scale) {
  if (!(size.width > 0) || !(size.height > 0)) return 0;
  // ARGB32 rows need no padding: four bytes a pixel, as the surface holds them.
  const double bytes = pixelLength(size.width, scale) * pixelLength(size.height, scale) * 4;
  return bytes < 1e15 ? static_cast<std::size_t>(bytes) : std::size_t{1} << 50;
}

Raster drawRaster(Size size, double scale, const std::function<void(Canvas&)>& paint) {
  if (!(size.width > 0) || !(size.height > 0)) throw std::invalid_argument("drawRaster: the size must be positive");
  PngPicture picture(size, scale);
  paint(picture.canvas());
  return picture.raster();
}

std::unique_ptr<Picture> makeBand(Picture& sheet, Rect area) {
  auto* png = dynamic_cast<PngPicture*>(&sheet);
  if (png == nullptr || png->finished()) return nullptr;
  const double scale = png->scale();
  const auto x = wholePixels(area.origin.x, scale), y = wholePixels(area.origin.y, scale);
  const auto width = wholePixels(area.size.width, scale), height = wholePixels(area.size.height, scale);
  if (!x || !y || !width || !height || *x < 0 || *y < 0 || *width <= 0 || *height <= 0 ||
      *x + *width > cairo_image_surface_get_width(png->surface()) ||
      *y + *height > cairo_image_surface_get_height(png->surface())) {
    return nullptr;
  }
  return std::make_unique<BandPicture>(*png, *x, *y, *width, *height);
}

} // namespace platform::toolkit
