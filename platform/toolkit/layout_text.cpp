#include "platform/toolkit/layout_text.hpp"

#include "platform/system/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace platform::toolkit::detail {

namespace {

// Slack for comparing measured lengths with proposed ones, so a text proposed
// its own measured size is taken to fit.
constexpr double kSlack = 1e-9;
// The scale search stops when the bracket is this narrow; finer steps are not
// visible at the sizes texts are set in.
constexpr double kScalePrecision = 0.01;
// A scale factor of zero would ask for a text of no size at all.
constexpr double kSmallestScale = 0.01;

struct Limits {
  std::optional<double> width;  // absent: unbounded
  std::optional<double> height; // absent: unbounded
};

std::optional<double> limit(std::optional<double> proposed) {
  if (!proposed || !std::isfinite(*proposed)) return std::nullopt;
  return std::max(0.0, *proposed);
}

std::shared_ptr<const TextLayout> measureAt(const TextMeasurer& measurer, const TextStyle& style, Limits limits,
                                            double scale) {
  const Font font = scaledFont(style.font, scale);
  TextRequest request{style.string,
                      font,
                      style.tracking * scale,
                      limits.width,
                      style.lineLimit,
                      style.alignment,
                      style.direction == LayoutDirection::rightToLeft,
                      style.typesettingLanguages};
  std::shared_ptr<const TextLayout> layout = measurer.layout(request);
  // A proposed height holds only so many lines (but always one); the rest are
  // cut as a line limit would cut them.
  const int lines = layout->lineCount();
  if (limits.height && lines > 1 && layout->size().height > *limits.height + kSlack) {
    const double lineHeight = layout->size().height / lines;
    const double fitting = std::floor((*limits.height + kSlack) / lineHeight);
    const std::int64_t keep = fitting >= 1 ? system::saturatingInt64(fitting) : 1;
    if (keep < lines) {
      request.maxLines = keep;
      layout = measurer.layout(request);
    }
  }
  return layout;
}

bool fitsWhole(const TextLayout& layout, Limits limits) {
  if (layout.truncated()) return false;
  const Size size = layout.size();
  if (limits.width && size.width > *limits.width + kSlack) return false;
  if (limits.height && size.height > *limits.height + kSlack) return false;
  return true;
}

// However long a text is, only what its lines can show is shaped. A visible
// character is at least this share of its size wide, at the smallest scale the
// text may take; a line with no width limit is taken to be at most this wide,
// wider than any screen; a text with no line limit, at most this many lines.
constexpr double kNarrowestAdvance = 0.2;
constexpr double kWidestLine = 4096;
constexpr double kMostLines = 64;

// The text cut to what its limits can possibly show, and whether it was cut.
std::pair<TextStyle, bool> withinReach(const TextStyle& style, Limits limits) {
  double lines = kMostLines;
  if (style.lineLimit && *style.lineLimit >= 1) lines = std::min(lines, static_cast<double>(*style.lineLimit));
  if (limits.height && style.font.size > 0)
    lines = std::min(lines, std::max(1.0, *limits.height / (0.9 * style.font.size)));
  const double width = limits.width.value_or(kWidestLine);
  const double advance =
      std::max(0.5, style.font.size * std::max(style.minimumScaleFactor, kSmallestScale) * kNarrowestAdvance);
  const double reach = std::ceil(lines * std::min(width, kWidestLine) / advance) + 64;
  // Counted in code points, cut on a code point's boundary.
  std::size_t points = 0;
  for (std::size_t i = 0; i < style.string.size(); ++i) {
    if ((static_cast<unsigned char>(style.string[i]) & 0xC0) == 0x80) continue;
    if (static_cast<double>(++points) > reach) {
      TextStyle cut = style;
      cut.string.resize(i);
      return {cut, true};
    }
  }
  return {style, false};
}

// How much more width, as a share of the width proposed, the text needs to
// stand whole at full size on one line; measured only for texts that wrapped,
// shrank or were cut, and only when one line can hold them at all.
std::optional<double> moreWidthForOneLine(const TextMeasurer& measurer, const TextStyle& style, Limits limits,
                                          const FittedText& fitted) {
  const bool decided = fitted.scale < 1 || fitted.truncated || fitted.layout->lineCount() > 1;
  if (!decided || !limits.width || !(*limits.width > 0)) return std::nullopt;
  TextStyle unbounded = style;
  unbounded.lineLimit.reset();
  const auto natural = measureAt(measurer, unbounded, Limits{}, 1);
  if (natural->lineCount() != 1) return std::nullopt;
  const double more = natural->size().width / *limits.width - 1;
  if (more > 0) return more;
  return std::nullopt;
}

FittedText fitAtBestScale(const TextMeasurer& measurer, const TextStyle& style, Limits limits) {
  std::shared_ptr<const TextLayout> whole = measureAt(measurer, style, limits, 1);
  double factor = style.minimumScaleFactor;
  if (!(factor < 1) || fitsWhole(*whole, limits)) return {whole, 1, whole->truncated(), std::nullopt};
  factor = std::max(factor, kSmallestScale);

  std::shared_ptr<const TextLayout> smallest = measureAt(measurer, style, limits, factor);
  if (!fitsWhole(*smallest, limits)) return {smallest, factor, smallest->truncated(), std::nullopt};

  // The largest scale that still fits lies in (low, high]; low always fits.
  double low = factor;
  double high = 1;
  std::shared_ptr<const TextLayout> best = smallest;
  while (high - low > kScalePrecision) {
    const double middle = (low + high) / 2;
    std::shared_ptr<const TextLayout> trial = measureAt(measurer, style, limits, middle);
    if (fitsWhole(*trial, limits)) {
      low = middle;
      best = std::move(trial);
    } else {
      high = middle;
    }
  }
  return {best, low, false, std::nullopt};
}

} // namespace

FittedText fitText(const TextMeasurer& measurer, const TextStyle& style, ProposedSize proposal) {
  const Limits limits{limit(proposal.width), limit(proposal.height)};
  const auto [reachable, cut] = withinReach(style, limits);
  FittedText fitted = fitAtBestScale(measurer, reachable, limits);
  if (cut) {
    // What lies beyond reach is never shown, whatever the measurer made of the rest.
    fitted.truncated = true;
  } else {
    fitted.moreWidthForOneLine = moreWidthForOneLine(measurer, style, limits, fitted);
  }
  return fitted;
}

} // namespace platform::toolkit::detail
