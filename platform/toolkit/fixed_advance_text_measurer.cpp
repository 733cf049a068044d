#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::toolkit {

namespace {

// Slack for comparing sums of advances with a proposed width, so that a text
// proposed exactly its own measured width is not wrapped by rounding.
constexpr double kEpsilon = 1e-9;

// A cluster is a code point with the combining marks and joiners that follow
// it; close enough to grapheme clusters for tests, and deterministic.
bool extendsCluster(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF);
}

std::vector<std::string> clustersOf(std::string_view text) {
  std::vector<std::string> clusters;
  std::size_t i = 0;
  bool joinNext = false;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - i);
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const std::string_view piece = text.substr(i, length);
    if (!clusters.empty() && (joinNext || extendsCluster(c))) {
      clusters.back() += piece;
    } else {
      clusters.emplace_back(piece);
    }
    joinNext = c == 0x200D;
    i += length;
  }
  return clusters;
}

using Clusters = std::vector<std::string>;

std::size_t withoutTrailingSpaces(const Clusters& line, std::size_t count) {
  while (count > 0 && line[count - 1] == " ")
    --count;
  return count;
}

// One paragraph's clusters, broken greedily at spaces; a word wider than the
// line is broken between clusters, keeping at least one cluster per line.
struct Line {
  Clusters clusters;
  Clusters rest; // the paragraph from this line's start, for truncation
};

std::vector<Line> breakParagraph(const Clusters& paragraph, std::optional<double> maxWidth, double advance) {
  if (!maxWidth) {
    return {Line{paragraph, paragraph}};
  }
  const auto fits = [&](std::size_t count) { return static_cast<double>(count) * advance <= *maxWidth + kEpsilon; };
  std::vector<Line> lines;
  std::size_t start = 0;
  const std::size_t n = paragraph.size();
  while (start < n || lines.empty()) {
    // The furthest break opportunity (after a run of spaces) that still fits.
    std::size_t end = start;
    std::size_t best = start;
    while (end < n) {
      std::size_t wordEnd = end;
      while (wordEnd < n && paragraph[wordEnd] == " ")
        ++wordEnd;
      while (wordEnd < n && paragraph[wordEnd] != " ")
        ++wordEnd;
      if (!fits(withoutTrailingSpaces(paragraph, wordEnd) - start)) break;
      best = wordEnd;
      end = wordEnd;
    }
    std::size_t lineEnd = withoutTrailingSpaces(paragraph, best);
    if (best == start && start < n) {
      // Nothing up to a space fits: break inside the word.
      std::size_t take = 1;
      while (start + take < n && paragraph[start + take] != " " && fits(take + 1))
        ++take;
      best = lineEnd = start + take;
    }
    Line line;
    line.clusters.assign(paragraph.begin() + static_cast<std::ptrdiff_t>(start),
                         paragraph.begin() + static_cast<std::ptrdiff_t>(lineEnd));
    line.rest.assign(paragraph.begin() + static_cast<std::ptrdiff_t>(start), paragraph.end());
    lines.push_back(std::move(line));
    start = best;
    while (start < n && paragraph[start] == " ")
      ++start; // a wrapped line does not start with the break's spaces
    if (start >= n) break;
  }
  return lines;
}

class FixedAdvanceTextLayout final : public TextLayout {
public:
  FixedAdvanceTextLayout(Size size, int lines, bool truncated, double baseline, std::vector<std::string> texts)
      : size_(size), lines_(lines), truncated_(truncated), baseline_(baseline), texts_(std::move(texts)) {}
  std::vector<std::string> lines() const override { return lines_ > 1 ? texts_ : std::vector<std::string>{}; }
  Size size() const override { return size_; }
  int lineCount() const override { return lines_; }
  bool truncated() const override { return truncated_; }
  double firstBaseline() const override { return baseline_; }

private:
  Size size_;
  int lines_;
  bool truncated_;
  double baseline_;
  std::vector<std::string> texts_;
};

} // namespace

std::shared_ptr<const TextLayout> FixedAdvanceTextMeasurer::layout(const TextRequest& request) const {
  const double size = request.font.size;
  const double scale = request.widthScale > 0 ? request.widthScale : 1;
  const double advance = (0.5 * size + request.tracking) * scale;
  std::optional<double> maxWidth = request.maxWidth;
  if (maxWidth && !std::isfinite(*maxWidth)) maxWidth.reset();
  if (maxWidth) maxWidth = std::max(0.0, *maxWidth);

  std::vector<Line> lines;
  std::size_t paragraphStart = 0;
  const std::string_view text = request.text;
  while (true) {
    const std::size_t newline = text.find('\n', paragraphStart);
    const std::string_view paragraph = text.substr(
        paragraphStart, newline == std::string_view::npos ? std::string_view::npos : newline - paragraphStart);
    for (Line& line : breakParagraph(clustersOf(paragraph), maxWidth, advance))
      lines.push_back(std::move(line));
    if (newline == std::string_view::npos) break;
    paragraphStart = newline + 1;
  }

  bool truncated = false;
  const std::size_t maxLines =
      request.maxLines ? static_cast<std::size_t>(std::max<std::int64_t>(1, *request.maxLines)) : lines.size();
  if (lines.size() > maxLines) {
    truncated = true;
    lines.resize(maxLines);
    // The last kept line runs on to its paragraph's end, cut so that it and
    // the ellipsis fit.
    Line& last = lines.back();
    Clusters shown = maxWidth ? last.rest : last.clusters;
    std::size_t keep = withoutTrailingSpaces(shown, shown.size());
    while (keep > 0 && maxWidth && static_cast<double>(keep + 1) * advance > *maxWidth + kEpsilon) {
      keep = withoutTrailingSpaces(shown, keep - 1);
    }
    shown.resize(keep);
    shown.emplace_back("\u2026");
    last.clusters = std::move(shown);
  }

  double widest = 0;
  for (const Line& line : lines)
    widest = std::max(widest, static_cast<double>(line.clusters.size()) * advance);
  const int count = static_cast<int>(lines.size());
  std::vector<std::string> texts;
  for (const Line& line : lines) {
    std::string text;
    for (const auto& cluster : line.clusters)
      text += cluster;
    texts.push_back(std::move(text));
  }
  return std::make_shared<FixedAdvanceTextLayout>(Size{widest, count * 1.2 * size}, count, truncated, 0.8 * size,
                                                  std::move(texts));
}

} // namespace platform::toolkit
