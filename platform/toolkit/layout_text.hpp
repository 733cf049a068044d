#pragma once

#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How a text view meets its proposal: wrap, cap the lines, shrink, and only
// then cut. Private to the layout engine.
namespace platform::toolkit::detail {

struct TextStyle {
  std::string string;
  Font font;
  double tracking = 0;
  std::optional<std::int64_t> lineLimit;
  double minimumScaleFactor = 1;
  TextAlignment alignment = TextAlignment::leading;
  LayoutDirection direction = LayoutDirection::leftToRight;
  std::vector<std::string> typesettingLanguages;
};

struct FittedText {
  std::shared_ptr<const TextLayout> layout;
  double scale = 1;
  bool truncated = false;
  // When the width decided how the text was set (it wrapped, shrank or was
  // cut) and one line could hold it: how much wider than proposed that line
  // is, as a share of the width proposed.
  std::optional<double> moreWidthForOneLine;
};

// The font a text is set in once shrunk by `scale`.
inline Font scaledFont(Font font, double scale) {
  font.size *= scale;
  return font;
}

FittedText fitText(const TextMeasurer& measurer, const TextStyle& style, ProposedSize proposal);

} // namespace platform::toolkit::detail
