#pragma once

// Shared between the Pango measurer and the Cairo canvases only: a measured
// text must be drawn with the context, font map and font options it was shaped
// with, or the glyphs would no longer match the measured box.

#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::toolkit::detail {

// Guards every use of Pango, and every Cairo call that may release font data
// Pango shares with it (finishing or destroying a picture), in the whole
// process: FreeType faces are shared between font maps and surfaces, and
// none of them is safe to use from two threads at once.
std::mutex& fontMutex();

// One font map and context per measurer. Pango objects are not thread-safe,
// so every use of them, measuring or drawing, holds `mutex`.
struct PangoTextEngine {
  explicit PangoTextEngine(const FontSetOptions& options = {});
  ~PangoTextEngine();
  PangoTextEngine(const PangoTextEngine&) = delete;
  PangoTextEngine& operator=(const PangoTextEngine&) = delete;

  std::mutex& mutex = fontMutex();
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  cairo_font_options_t* fontOptions = nullptr;
  // What the font set holds: the user's folders, their families, and which
  // family the system font is set in at each size.
  FontSetReport report;
  std::string textFamily;    // the system family below options.displayFromSize
  std::string displayFamily; // and from it
};

// A run of a shaped text as Pango's Cairo renderer draws it: its glyphs at
// their places in Pango units, and the Cairo font they are drawn in. Drawing
// them needs no Pango object, so no lock: Cairo's scaled fonts lock their
// faces themselves.
struct GlyphRun {
  cairo_scaled_font_t* font = nullptr; // one reference held
  int x = 0;                           // the run's start and baseline in the layout
  int y = 0;
  struct Glyph {
    unsigned long index;
    int x; // from the run's start: the advance before it and its own offset
    int y; // its offset from the baseline
  };
  std::vector<Glyph> glyphs;
};

class PangoTextLayout final : public TextLayout {
public:
  PangoTextLayout(std::shared_ptr<PangoTextEngine> engine, PangoLayout* layout, Size size, Point inkOffset,
                  int lineCount, bool truncated, double firstBaseline, std::vector<char32_t> missingGlyphs,
                  std::vector<std::string> lines, std::vector<int> lineBaselines = {});
  ~PangoTextLayout() override;
  PangoTextLayout(const PangoTextLayout&) = delete;
  PangoTextLayout& operator=(const PangoTextLayout&) = delete;

  Size size() const override { return size_; }
  int lineCount() const override { return lineCount_; }
  bool truncated() const override { return truncated_; }
  double firstBaseline() const override { return firstBaseline_; }
  std::vector<char32_t> missingGlyphs() const override { return missing_; }
  std::vector<std::string> lines() const override { return lines_; }
  std::vector<std::string> faces() const override { return faces_; }

  // Draws the text with its layout box's top-left corner at `origin`, in the
  // source already set on `cr`.
  void show(cairo_t* cr, Point origin) const;
  // Drawn scaled across by this share (TextRequest::widthScale).
  void setWidthScale(double scale) { widthScale_ = scale; }

private:
  std::shared_ptr<PangoTextEngine> engine_;
  PangoLayout* layout_;
  Size size_;
  // Where Pango's logical rectangle starts inside the layout; drawing shifts
  // by it so the box's corner lands on the origin.
  Point offset_;
  int lineCount_;
  bool truncated_;
  double firstBaseline_;
  std::vector<char32_t> missing_;
  std::vector<std::string> lines_;
  std::vector<std::string> faces_;
  // Each line's baseline in the layout, in Pango units, where the measurer
  // placed the lines itself rather than as Pango stacked them; empty otherwise.
  std::vector<int> lineBaselines_;
  // Every run, when each is one the renderer would draw as plain glyphs;
  // none (drawn through Pango, under its lock) for a text with a glyph no
  // font has, which Pango draws as a box of its own.
  std::optional<std::vector<GlyphRun>> runs_;
  double widthScale_ = 1;
  void draw(cairo_t* cr, Point origin) const;
};

// A measurer with a font map and font set of its own, uncached. The system
// measurer wraps one for the whole process; benchmarks make more to time
// setting one up.
std::shared_ptr<const TextMeasurer> makePangoTextMeasurer(const FontSetOptions& options = {});

} // namespace platform::toolkit::detail
