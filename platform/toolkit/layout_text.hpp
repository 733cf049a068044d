#pragma once

#include "platform/toolkit/layout.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
};

struct FittedText {
  std::shared_ptr<const TextLayout> layout;
  double scale = 1;
  bool truncated = false;
  // When the text wrapped, shrank or was cut although less than 2 % more
  // width would have kept it whole on one line: that much more, as a share.
  std::optional<double> nearThreshold;
};

FittedText fitText(const TextMeasurer& measurer, const TextStyle& style, ProposedSize proposal);

} // namespace platform::toolkit::detail
