#pragma once

#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/raster.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The drawing backends: the Cairo image and SVG surfaces, and the Pango text
// measurer whose layouts they draw.
namespace platform::toolkit {

enum class ImageFormat { png, svg };

// A picture being drawn: draw onto canvas(), then finish() for the file's bytes.
// The same drawing gives the same bytes; no timestamp is written.
class Picture {
public:
  virtual ~Picture() = default;
  virtual Canvas& canvas() = 0;
  virtual std::string finish() = 0;
};

// `size` is in points; PNG pixels are points × scale (1, 2 or 3).
std::unique_ptr<Picture> makePicture(ImageFormat format, Size size, double scale);

// SVG 1.1 has no multiply or saturation blend: where a picture blends so, the
// region under the blend is drawn as pixels and embedded in the SVG, at this
// many pixels per point (Cairo's own default of 300 per inch, named here so
// that what such a picture costs is known before it is drawn).
inline constexpr double svgFallbackPixelsPerPoint = 300.0 / 72.0;

// How many pixels a length of `points` takes at `scale`: the picture's
// edge is rounded up, so nothing drawn is cut off.
inline double pixelLength(double points, double scale) { return std::ceil(points * scale - 1e-9); }

// The bytes of the pixels a PNG picture of `size` points at `scale` holds
// while it is drawn (or a raster of it is read).
std::size_t pixelBytes(Size size, double scale);

// Pictures' pixels are kept for later pictures once drawn, up to 80 MB of
// them, so a run of pictures neither maps nor faults memory again. Under a
// memory limit keep less; a server that has drawn nothing for a while gives
// them back.
void keepPixelsForLater(std::size_t bytes);
void releaseKeptPixels();

// The pixels `paint` draws on a canvas of `size` points at `scale`, for
// reading back rather than writing out.
Raster drawRaster(Size size, double scale, const std::function<void(Canvas&)>& paint);

// A picture drawn straight into a rectangle of a PNG sheet's pixels, so a
// sheet made of pictures draws each of them once. It starts transparent and
// draws the very pixels a picture of its own would; its file is made from
// them, and the sheet shows them. Null when `area` (in points) is not whole
// pixels inside the sheet, or the sheet is not an unfinished PNG: draw apart
// then. Finish every band before the sheet, which outlives them.
std::unique_ptr<Picture> makeBand(Picture& sheet, Rect area);
// Ends a band whose pixels the sheet shows but no file needs (its file was
// written before, from the same drawing): what finish() does but the encoding.
void closeBand(Picture& band);

// Fails when the system-font stand-in or the emoji font is not installed.
struct FontMissing : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The user's own fonts, put before the stand-ins, and how to recognise and
// set the real system font among them. The tool never ships or fetches one.
struct FontSetOptions {
  std::vector<std::string> dirs; // folders of font files, each read whole
  // Family names that are the system font itself: the first found becomes the
  // system family, with the stand-in behind it for what it lacks. Below
  // `displayFromSize` the text cut is preferred, from it the display cut.
  std::vector<std::string> systemFamilies;
  std::string textFamily;    // of systemFamilies, the cut for small sizes
  std::string displayFamily; // and the one for large sizes
  double displayFromSize = 20;
  // The system font's tracking by size, as (points, thousandths of an em),
  // ascending; between two sizes it is interpolated, beyond the ends the end
  // value holds. Applied only when the system font itself was found, and
  // only to a text with no tracking of its own.
  std::vector<std::pair<double, double>> tracking;

  friend bool operator==(const FontSetOptions&, const FontSetOptions&) = default;
};

// The tracking `table` gives at `size`, in points.
double trackingAt(const std::vector<std::pair<double, double>>& table, double size);

// Real shaping and measuring (Pango, HarfBuzz, fontconfig) with Inter as the
// system font and colour emoji where Inter has no glyph. Its layouts are what
// makePicture's canvases draw, from any thread. One measurer and its cache
// serve the whole process for each font set; fontconfig is given only the
// project's fonts and the folders named.
std::shared_ptr<const CachingTextMeasurer> makeSystemTextMeasurer();
std::shared_ptr<const CachingTextMeasurer> makeSystemTextMeasurer(const FontSetOptions& options);

// Draws a laid-out tree, back to front, honouring clips.
void draw(const LaidOutNode& root, Canvas& canvas);

// Where a bar's fill is drawn in its frame: its share, from its leading
// side; empty for a share that is not above 0. Nothing of the fill reaches
// outside it (it is also clipped to the track).
Rect progressFill(const drawable::ProgressBar& bar, Rect frame);

} // namespace platform::toolkit
