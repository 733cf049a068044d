#pragma once

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The one way text enters layout: shaping, line breaking and truncation.
namespace platform::toolkit {

struct TextRequest {
  std::string text;
  Font font;                            // already scaled by the caller
  double tracking = 0;                  // added after each character cluster
  std::optional<double> maxWidth;       // absent: one unbounded line per paragraph
  std::optional<std::int64_t> maxLines; // absent: no cap
  // Leading and trailing in the interface's direction, which is also the
  // direction of a paragraph with no strong character of its own.
  TextAlignment alignment = TextAlignment::leading;
  bool rightToLeft = false;
  // Languages whose scripts each line must be tall enough for: a line is
  // then as tall as the tallest of their fonts' lines and the system font's.
  std::vector<std::string> typesettingLanguages = {};
  // The share of its natural width the text is set in: below 1 its glyphs
  // are drawn narrower, as a font a little narrower than the one measuring
  // would set them (what a text near its threshold would do in the system
  // font); its lines break at the width that share gives.
  double widthScale = 1;
};

// A shaped, broken text. Opaque to layout beyond its metrics; the drawing
// backend that pairs with the measurer that made it knows how to draw it.
class TextLayout {
public:
  virtual ~TextLayout() = default;
  // The width of the widest line and the height of all lines.
  virtual Size size() const = 0;
  virtual int lineCount() const = 0;
  // Whether an ellipsis was inserted or text was dropped to meet the limits.
  virtual bool truncated() const = 0;
  // From the top of the layout to the first line's baseline.
  virtual double firstBaseline() const = 0;
  // The characters no installed font has a glyph for, each once, in order;
  // they are drawn as boxes.
  virtual std::vector<char32_t> missingGlyphs() const { return {}; }
  // The text of each line as set, when there is more than one; empty when
  // the measurer does not say.
  virtual std::vector<std::string> lines() const { return {}; }
  // The families of the faces that drew its glyphs, each once, in the order
  // met: the system font's (or its stand-in's), then any a script or an
  // emoji fell back to; empty when the measurer does not say.
  virtual std::vector<std::string> faces() const { return {}; }
};

// Which fonts a measurer sets text in, for every output to say: a figure
// measured with a stand-in may differ on the device.
struct FontSetReport {
  std::string family;                   // the family the system font is set in ("Inter", or the user's "SF Pro Text")
  bool standIn = true;                  // whether `family` stands in for the system font
  std::vector<std::string> dirs;        // the user's folders, in the order they come first
  std::vector<std::string> dirFamilies; // the families found in them, first for fallback

  friend bool operator==(const FontSetReport&, const FontSetReport&) = default;
};
// "Inter (stand-in)"; "SF Pro Text, SF Pro Display (from DIR)"; with the
// folders' other families named after.
std::string describe(const FontSetReport& fonts);

class TextMeasurer {
public:
  virtual ~TextMeasurer() = default;
  // Wraps at word boundaries to maxWidth, keeps at most maxLines lines, and
  // ends a cut text with "…". A word wider than maxWidth is broken or cut.
  virtual std::shared_ptr<const TextLayout> layout(const TextRequest& request) const = 0;
  // The fonts it measures with; none for a measurer of no real font.
  virtual std::optional<FontSetReport> fonts() const { return std::nullopt; }
};

// For layout tests: every character cluster advances 0.5 × size + tracking,
// lines are 1.2 × size tall with the baseline at 0.8 × size. Breaks at spaces.
class FixedAdvanceTextMeasurer final : public TextMeasurer {
public:
  std::shared_ptr<const TextLayout> layout(const TextRequest& request) const override;
};

// Another measurer's layouts with the texts named set narrower or wider by
// their share (TextRequest::widthScale): the other outcome of a text whose
// break, shrink or cut the measuring font decided within its margin.
class ScaledTextMeasurer final : public TextMeasurer {
public:
  ScaledTextMeasurer(const TextMeasurer& measurer, std::vector<std::pair<std::string, double>> scales)
      : measurer_(measurer), scales_(std::move(scales)) {}
  std::shared_ptr<const TextLayout> layout(const TextRequest& request) const override;
  std::optional<FontSetReport> fonts() const override { return measurer_.fonts(); }

private:
  const TextMeasurer& measurer_;
  std::vector<std::pair<std::string, double>> scales_;
};

// Keeps the layouts another measurer made, keyed by their whole request, and
// hands the same layout back when the same request comes again: the shrink
// search, every presentation of one card and every later render ask for the
// same few texts. Holds at most `capacity` layouts, dropping the one used
// longest ago. Safe to share between threads when the wrapped measurer is.
// The scale a picture is drawn at is no part of the key: measurers lay text
// out in points, the same for every scale.
class CachingTextMeasurer final : public TextMeasurer {
public:
  static constexpr std::size_t defaultCapacity = 4096;

  explicit CachingTextMeasurer(std::shared_ptr<const TextMeasurer> measurer, std::size_t capacity = defaultCapacity);
  ~CachingTextMeasurer() override;
  CachingTextMeasurer(const CachingTextMeasurer&) = delete;
  CachingTextMeasurer& operator=(const CachingTextMeasurer&) = delete;

  std::shared_ptr<const TextLayout> layout(const TextRequest& request) const override;
  std::optional<FontSetReport> fonts() const override { return measurer_->fonts(); }

  struct Counts {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0; // each one a call to the wrapped measurer
    std::size_t entries = 0;
  };
  Counts counts() const;
  // Requests that had to be measured, since this cache was made.
  std::uint64_t measureCalls() const { return counts().misses; }
  // The measurer whose layouts are kept.
  const std::shared_ptr<const TextMeasurer>& measurer() const { return measurer_; }

private:
  struct Cache;
  std::shared_ptr<const TextMeasurer> measurer_;
  std::unique_ptr<Cache> cache_;
};

} // namespace platform::toolkit
