#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/symbols.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"

#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace platform::toolkit;

// A decoded PNG, read back the way any viewer would: straight (not
// premultiplied) 8-bit channels.
struct Pixel {
  int red, green, blue, alpha;
};

class Image {
public:
  explicit Image(const std::string& png) {
    Reader reader{png, 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        std::uint32_t argb = 0;
        std::memcpy(&argb, data + y * stride + x * 4, 4);
        pixels_.push_back(unpremultiply(argb));
      }
    }
    cairo_surface_destroy(surface);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  Pixel at(int x, int y) const { return pixels_.at(static_cast<std::size_t>(y * width_ + x)); }
  // The box around every pixel with any coverage, in pixels; empty if none.
  struct Box {
    int minX = std::numeric_limits<int>::max(), minY = std::numeric_limits<int>::max(), maxX = -1, maxY = -1;
  };
  Box inked() const {
    Box b;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (at(x, y).alpha == 0) continue;
        b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
      }
    }
    return b;
  }
  long coverage() const {
    long sum = 0;
    for (const Pixel& p : pixels_)
      sum += p.alpha;
    return sum;
  }

private:
  struct Reader {
    const std::string& bytes;
    std::size_t at;
  };
  static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
  static Pixel unpremultiply(std::uint32_t argb) {
    const int a = static_cast<int>(argb >> 24);
    auto channel = [&](int shift) {
      const int c = static_cast<int>((argb >> shift) & 0xff);
      return a == 0 ? 0 : (c * 255 + a / 2) / a;
    };
    return {channel(16), channel(8), channel(0), a};
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> pixels_;
};

void expectPixel(const Image& image, int x, int y, Pixel want, const char* what) {
  const Pixel got = image.at(x, y);
  constexpr int tolerance = 2;
  EXPECT_NEAR(got.alpha, want.alpha, tolerance) << what;
  if (want.alpha > 0) {
    EXPECT_NEAR(got.red, want.red, tolerance) << what;
    EXPECT_NEAR(got.green, want.green, tolerance) << what;
    EXPECT_NEAR(got.blue, want.blue, tolerance) << what;
  }
}

const Color orange = Color::sRGB(1, 0.5, 0);

// A little of everything the backends draw: shapes, a clip, text, symbols and
// a translucent bar.
void drawScene(Canvas& canvas) {
  static const auto measurer = makeSystemTextMeasurer();
  LaidOutNode root{{{0, 0}, {200, 80}},
                   drawable::Shape{ShapeKind::capsule, RoundedCornerStyle::continuous, Color::black()},
                   std::nullopt,
                   {}};
  const auto text =
      measurer->layout(TextRequest{"Ends in 4:59", Font::system(15, FontWeight::semibold).monospacedDigits(), 0.2,
                                   std::nullopt, std::nullopt, TextAlignment::leading});
  root.children.push_back(
      {{{20, 10}, text->size()}, drawable::Text{text, "Ends in 4:59", Color::white()}, std::nullopt, {}});
  root.children.push_back({{{130, 10}, symbolSize("clock.fill", Font::system(15))},
                           drawable::Symbol{"clock.fill", Font::system(15), orange},
                           std::nullopt,
                           {}});
  root.children.push_back({{{150, 10}, symbolSize("chevron.right", Font::system(15))},
                           drawable::Symbol{"chevron.right", Font::system(15), Color::white()},
                           std::nullopt,
                           {}});
  root.children.push_back(
      {{{20, 50}, {160, 4}}, drawable::ProgressBar{0.37, Color::white().opacity(0.3), orange}, std::nullopt, {}});
  LaidOutNode clipped{{{170, 40}, {20, 20}},
                      drawable::Group{},
                      modifier::ClipShape{ShapeKind::circle, RoundedCornerStyle::continuous},
                      {}};
  clipped.children.push_back({{{160, 30}, {40, 40}},
                              drawable::Shape{ShapeKind::capsule, RoundedCornerStyle::circular, orange},
                              std::nullopt,
                              {}});
  root.children.push_back(clipped);
  draw(root, canvas);
}

std::string render(ImageFormat format, double scale = 2) {
  auto picture = makePicture(format, {200, 80}, scale);
  drawScene(picture->canvas());
  return picture->finish();
}

TEST(PngPicture, SameDrawingGivesSameBytesAtPointsTimesScale) {
  for (double scale : {1.0, 2.0, 3.0}) {
    const std::string first = render(ImageFormat::png, scale);
    EXPECT_EQ(first.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(render(ImageFormat::png, scale), first) << scale;
    const Image image(first);
    EXPECT_EQ(image.width(), 200 * scale);
    EXPECT_EQ(image.height(), 80 * scale);
  }
  // A fractional size rounds up to whole pixels.
  const Image odd(makePicture(ImageFormat::png, {52.33, 36.67}, 3)->finish());
  EXPECT_EQ(odd.width(), 157);
  EXPECT_EQ(odd.height(), 111);
}

TEST(PngPicture, StartsTransparentEvenWhereAnEarlierPictureDrew) {
  // Pictures' memory is kept and handed on: a new one must not show the last.
  for (int round = 0; round < 3; ++round) {
    auto painted = makePicture(ImageFormat::png, {200, 80}, 2);
    painted->canvas().fill(Path::rect(Rect{{0, 0}, {200, 80}}), orange);
    painted->finish();
  }
  EXPECT_EQ(Image(makePicture(ImageFormat::png, {200, 80}, 2)->finish()).coverage(), 0);
}

TEST(PngBand, DrawsThePixelsOfAPictureOfItsOwnAndTheSheetShowsThem) {
  constexpr double scale = 3;
  const Rect area{{10, 100}, {200, 80}};
  auto sheet = makePicture(ImageFormat::png, {220, 200}, scale);
  sheet->canvas().fill(Path::rect(Rect{{0, 0}, {220, 200}}), orange);
  auto band = makeBand(*sheet, area);
  ASSERT_NE(band, nullptr);
  drawScene(band->canvas());
  const std::string own = band->finish();
  EXPECT_EQ(own, render(ImageFormat::png, scale)) << "the same file as the picture drawn apart";

  const Image bandImage(own), sheetImage(sheet->finish());
  for (int y = 0; y < sheetImage.height(); ++y) {
    for (int x = 0; x < sheetImage.width(); ++x) {
      const int bx = x - static_cast<int>(area.origin.x * scale), by = y - static_cast<int>(area.origin.y * scale);
      const bool inside = bx >= 0 && by >= 0 && bx < bandImage.width() && by < bandImage.height();
      const Pixel want = inside ? bandImage.at(bx, by) : Pixel{255, 128, 0, 255};
      const Pixel got = sheetImage.at(x, y);
      if (got.alpha != want.alpha ||
          (want.alpha != 0 && (got.red != want.red || got.green != want.green || got.blue != want.blue))) {
        ADD_FAILURE() << "sheet pixel " << x << "," << y
                      << (inside ? " differs from the band's" : " is not the sheet's own");
        return;
      }
    }
  }
}

TEST(MakeBand, IsNullWhereItCannotShareTheSheetsPixels) {
  struct Case {
    const char* what;
    ImageFormat format;
    Rect area;
  };
  const Case cases[] = {
      {"off whole pixels", ImageFormat::png, {{10.1, 0}, {100, 50}}},
      {"a fraction of a pixel high", ImageFormat::png, {{0, 0}, {100, 50.2}}},
      {"past the right edge", ImageFormat::png, {{150, 0}, {100, 50}}},
      {"past the bottom", ImageFormat::png, {{0, 60}, {100, 50}}},
      {"empty", ImageFormat::png, {{0, 0}, {0, 50}}},
      {"an SVG sheet", ImageFormat::svg, {{0, 0}, {100, 50}}},
  };
  for (const Case& c : cases) {
    auto sheet = makePicture(c.format, {200, 100}, 3);
    EXPECT_EQ(makeBand(*sheet, c.area), nullptr) << c.what;
  }
  auto finished = makePicture(ImageFormat::png, {200, 100}, 3);
  finished->finish();
  EXPECT_EQ(makeBand(*finished, {{0, 0}, {100, 50}}), nullptr) << "a finished sheet";
  // A third of a point is a whole pixel at scale 3.
  auto sheet = makePicture(ImageFormat::png, {200, 100}, 3);
  EXPECT_NE(makeBand(*sheet, {{1.0 / 3, 2.0 / 3}, {100, 50}}), nullptr);
}

TEST(SvgPicture, SameDrawingGivesSameBytesWithoutDates) {
  const std::string first = render(ImageFormat::svg);
  EXPECT_EQ(render(ImageFormat::svg), first) << "ids must not depend on what was drawn before";
  EXPECT_EQ(first.rfind("<?xml", 0), 0u);
  EXPECT_NE(first.find("width=\"200pt\" height=\"80pt\""), std::string::npos);
  EXPECT_NE(first.find("<use xlink:href=\"#glyph"), std::string::npos) << "text is drawn as glyph outlines";
  for (const char* word : {"date", "Date", "<metadata", "creat", "Creat", "<text"}) {
    EXPECT_EQ(first.find(word), std::string::npos) << word;
  }
}

// A blend SVG cannot say is drawn as an embedded image, which Cairo names
// after a counter of every surface the process made.
TEST(SvgPicture, AnEmbeddedImageHasTheSameIdWhateverWasDrawnBefore) {
  const auto blended = [] {
    auto picture = makePicture(ImageFormat::svg, {40, 20}, 1);
    picture->canvas().fill(Path::rect({{0, 0}, {40, 20}}), Color::sRGB(0.2, 0.5, 0.9));
    picture->canvas().blend(Path::rect({{0, 0}, {40, 20}}), Color::sRGB(1, 0, 0), BlendMode::multiply);
    return picture->finish();
  };
  const std::string first = blended();
  ASSERT_NE(first.find("<image id=\"image1\""), std::string::npos) << first.substr(0, 400);
  for (int i = 0; i < 3; ++i)
    makePicture(ImageFormat::png, {10, 10}, 1)->finish();
  EXPECT_EQ(blended(), first);
}

TEST(MakePicture, RefusesSizesAndScalesItCannotDraw) {
  EXPECT_THROW(makePicture(ImageFormat::png, {0, 10}, 2), std::invalid_argument);
  EXPECT_THROW(makePicture(ImageFormat::svg, {10, std::nan("")}, 1), std::invalid_argument);
  EXPECT_THROW(makePicture(ImageFormat::png, {10, 10}, 1.5), std::invalid_argument);
}

// Pixels are sampled at the centre of a 2× pixel, given here in points.
struct Sample {
  double x, y;
  Pixel want;
  const char* what;
};

void expectSamples(const std::string& png, std::initializer_list<Sample> samples) {
  const Image image(png);
  for (const Sample& s : samples) {
    expectPixel(image, static_cast<int>(s.x * 2), static_cast<int>(s.y * 2), s.want, s.what);
  }
}

TEST(CairoCanvas, FillsCompositeInSrgbWithTheGivenOpacity) {
  auto picture = makePicture(ImageFormat::png, {100, 40}, 2);
  Canvas& canvas = picture->canvas();
  canvas.fill(Path::capsule({{10, 10}, {80, 20}}, true), Color::sRGB(0.2, 0.4, 0.8, 0.5));
  canvas.fill(Path::rect({{0, 34}, {100, 6}}), Color::white());
  canvas.fill(Path::rect({{50, 34}, {50, 6}}), Color::black().opacity(0.5));
  expectSamples(picture->finish(),
                {
                    {50, 20, {51, 102, 204, 128}, "inside the capsule: the colour as given, half covering"},
                    {10.5, 10.5, {0, 0, 0, 0}, "the capsule's rounded corner stays clear"},
                    {12, 20, {51, 102, 204, 128}, "the round end reaches the frame's edge at mid-height"},
                    {50, 10.5, {51, 102, 204, 128}, "the straight edge reaches the frame's top"},
                    {75, 37, {128, 128, 128, 255}, "half black over white is mid-grey in sRGB, not linear light"},
                });
}

TEST(DrawLaidOutTree, ClipsShapesAndCircles) {
  auto picture = makePicture(ImageFormat::png, {100, 40}, 2);
  LaidOutNode root{{{0, 0}, {100, 40}}, drawable::Group{}, std::nullopt, {}};
  // A circle in a wide frame is the largest one centred in it.
  root.children.push_back({{{0, 0}, {60, 20}},
                           drawable::Shape{ShapeKind::circle, RoundedCornerStyle::continuous, Color::white()},
                           std::nullopt,
                           {}});
  // A capsule clip cuts the corners of a larger child.
  LaidOutNode clip{{{60, 0}, {40, 20}},
                   drawable::Group{},
                   modifier::ClipShape{ShapeKind::capsule, RoundedCornerStyle::continuous},
                   {}};
  clip.children.push_back({{{50, -10}, {60, 60}},
                           drawable::Shape{ShapeKind::circle, RoundedCornerStyle::continuous, orange},
                           std::nullopt,
                           {}});
  root.children.push_back(clip);
  // Later siblings are drawn over earlier ones, outside the clip.
  root.children.push_back({{{0, 30}, {100, 10}},
                           drawable::Shape{ShapeKind::capsule, RoundedCornerStyle::continuous, Color::white()},
                           std::nullopt,
                           {}});
  draw(root, picture->canvas());
  expectSamples(picture->finish(), {
                                       {30, 10, {255, 255, 255, 255}, "circle centre"},
                                       {5, 10, {0, 0, 0, 0}, "left of the centred circle"},
                                       {80, 10, {255, 128, 0, 255}, "inside the clip"},
                                       {60.5, 0.5, {0, 0, 0, 0}, "clip capsule's corner"},
                                       {80, 25, {0, 0, 0, 0}, "below the clip, where the child still reaches"},
                                       {50, 35, {255, 255, 255, 255}, "a sibling after the clip"},
                                   });
}

TEST(DrawLaidOutTree, ProgressBarFillsItsShareFromTheLeadingEdge) {
  struct Case {
    double fraction;
    double filledUpTo; // in points from the bar's start; 0: none
  };
  const Color track = Color::white().opacity(0.25);
  for (const Case c : {Case{0.25, 25}, Case{1, 100}, Case{0, 0}, Case{std::nan(""), 0}, Case{-1, 0}, Case{7, 100}}) {
    auto picture = makePicture(ImageFormat::png, {100, 4}, 2);
    draw(LaidOutNode{{{0, 0}, {100, 4}}, drawable::ProgressBar{c.fraction, track, orange}, std::nullopt, {}},
         picture->canvas());
    const Image image(picture->finish());
    for (double x : {10.0, 20.0, 30.0, 50.0, 90.0}) {
      const Pixel want = x < c.filledUpTo ? Pixel{255, 128, 0, 255} : Pixel{255, 255, 255, 64};
      expectPixel(image, static_cast<int>(x * 2), 4, want,
                  ("fraction " + std::to_string(c.fraction) + " at " + std::to_string(x)).c_str());
    }
    expectPixel(image, 0, 0, {0, 0, 0, 0}, "the track's rounded end");
  }
}

// A centred text's lines are aligned inside its own box, so the box drawn at
// the frame's origin starts with ink, whatever width it was wrapped to.
TEST(DrawLaidOutTree, TextStartsAtItsFrameForEveryAlignment) {
  const auto measurer = makeSystemTextMeasurer();
  for (TextAlignment alignment : {TextAlignment::leading, TextAlignment::center, TextAlignment::trailing}) {
    const auto text = measurer->layout(
        TextRequest{"Offer ends\nsoon", Font::system(20, FontWeight::bold), 0, 300.0, std::nullopt, alignment});
    const Size size = text->size();
    auto picture = makePicture(ImageFormat::png, {size.width + 20, size.height + 20}, 2);
    draw(LaidOutNode{{{10, 10}, size}, drawable::Text{text, "Offer ends\nsoon", Color::white()}, std::nullopt, {}},
         picture->canvas());
    const Image image(picture->finish());
    const Image::Box ink = image.inked();
    const std::string name = "alignment " + std::to_string(static_cast<int>(alignment));
    EXPECT_NEAR(ink.minX / 2.0, 10, 2) << name;
    EXPECT_NEAR(ink.maxX / 2.0, 10 + size.width, 2) << name;
    EXPECT_GT(ink.minY / 2.0, 10) << name;
    EXPECT_LT(ink.maxY / 2.0, 10 + size.height) << name;
  }
}

// Each symbol's ink fills most of its box and never leaves it, at every
// weight, and the strokes thicken with the weight.
TEST(Symbols, DrawInsideTheBoxTheySizeAndThickenWithWeight) {
  for (const char* name : {"clock", "clock.fill", "chevron.right"}) {
    ASSERT_TRUE(isKnownSymbol(name));
    long previousCoverage = 0;
    for (FontWeight weight : {FontWeight::regular, FontWeight::semibold, FontWeight::bold, FontWeight::heavy}) {
      const Font font = Font::system(40, weight);
      const Size box = symbolSize(name, font);
      auto picture = makePicture(ImageFormat::png, {box.width + 20, box.height + 20}, 2);
      drawSymbol(picture->canvas(), name, font, {{10, 10}, box}, Color::white());
      const Image image(picture->finish());
      const Image::Box ink = image.inked();
      const std::string what = std::string(name) + " weight " + std::to_string(static_cast<int>(weight));
      EXPECT_GE(ink.minX, 20) << what;
      EXPECT_GE(ink.minY, 20) << what;
      EXPECT_LE(ink.maxX, 2 * (10 + box.width)) << what;
      EXPECT_LE(ink.maxY, 2 * (10 + box.height)) << what;
      EXPECT_GT(ink.maxY - ink.minY, 2 * 0.6 * box.height) << what;
      EXPECT_GT(ink.maxX - ink.minX, 2 * 0.4 * box.width) << what;
      const long coverage = image.coverage();
      if (std::string(name) != "clock.fill") {
        EXPECT_GT(coverage, previousCoverage) << what;
      }
      previousCoverage = coverage;
    }
  }
}

// The filled clock's hands are holes, so whatever is behind shows through.
TEST(Symbols, FilledClockLetsTheBackgroundThroughItsHands) {
  const Font font = Font::system(40);
  const Size box = symbolSize("clock.fill", font);
  auto picture = makePicture(ImageFormat::png, box, 2);
  drawSymbol(picture->canvas(), "clock.fill", font, {{0, 0}, box}, orange);
  const double cx = box.width / 2, cy = box.height / 2;
  expectSamples(picture->finish(), {
                                       {cx, cy, {0, 0, 0, 0}, "where the hands meet"},
                                       {cx, cy - 8, {0, 0, 0, 0}, "along the upright hand"},
                                       {cx - 8, cy, {255, 128, 0, 255}, "the dial left of the centre"},
                                       {cx, cy + 8, {255, 128, 0, 255}, "the dial below the centre"},
                                       {0.5, 0.5, {0, 0, 0, 0}, "outside the dial"},
                                   });
}

} // namespace
