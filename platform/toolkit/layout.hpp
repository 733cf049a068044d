#pragma once

#include "platform/system/date.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Propose-and-report layout: a parent proposes a size, the child reports the
// size it takes, and the parent places it. The result is a laid-out tree with
// absolute frames and what drawing needs; it never changes the view tree.
namespace platform::toolkit {

// The subtree values a view inherits from its ancestors.
// Which way the interface reads: a right-to-left layout mirrors where views
// go (stacks, paddings, alignments, progress), never the glyphs themselves.
enum class LayoutDirection { leftToRight, rightToLeft };

struct Environment {
  Font font = Font::system(17);
  Color foregroundColor = Color::white();
  std::optional<std::int64_t> lineLimit;
  double minimumScaleFactor = 1;
  TextAlignment multilineTextAlignment = TextAlignment::leading;
  std::optional<Color> tint;
  LayoutDirection layoutDirection = LayoutDirection::leftToRight;
  // Languages (BCP 47 tags) whose scripts every line of text must be tall
  // enough for, as the typesetting language the system derives from the
  // phone's languages asks; empty: a line is the system font's.
  std::vector<std::string> typesettingLanguages;
  // The display shows reduced luminance (an Always-On display, a watch with
  // the wrist down): nothing animates, and timers read to the minute.
  bool isLuminanceReduced = false;
  friend bool operator==(const Environment&, const Environment&) = default;
};

struct LayoutOptions {
  const TextMeasurer* measurer = nullptr;
  // The instant the live views (timer text, progress bar) are shown at.
  system::Date instant;
  Environment environment;
  // Also report the texts that only wrapped, when one line would have held
  // them given more width. Wrapping is how a text fits, so by default it is
  // no finding; a caller whose fonts may break lines elsewhere asks for them.
  bool reportsWrappedTexts = false;
};

namespace drawable {
struct Group {};
struct Text {
  std::shared_ptr<const TextLayout> layout;
  std::string string; // as shown, before any ellipsis
  Color color;
  bool live = false; // it counts a timer interval
  // As set: after any shrink, which a reader of its size needs.
  Font font = {};
};
struct Symbol {
  std::string systemName;
  Font font;
  Color color;
};
struct Shape {
  ShapeKind kind;
  RoundedCornerStyle style;
  Color fill;
};
struct ProgressBar {
  double fraction; // filled share, in [0, 1]
  Color track;
  Color fill;
  bool fillsFromRight = false; // in a right-to-left layout
};
} // namespace drawable
using Drawable =
    std::variant<drawable::Group, drawable::Text, drawable::Symbol, drawable::Shape, drawable::ProgressBar>;

struct LaidOutNode {
  Rect frame; // absolute, in points
  Drawable drawable;
  // Clips this node and its children to the shape over its frame.
  std::optional<modifier::ClipShape> clip;
  // Back to front.
  std::vector<LaidOutNode> children;
};

// A text worth a finding: it did not fit as written, holds characters no font
// can show, or (when the options ask) only wrapped.
struct TextFit {
  std::string text;
  double scale = 1;       // the scale it was drawn at
  bool truncated = false; // cut with an ellipsis or lines dropped
  int lines = 1;
  // When the width decided how it was set and one line could hold it: how
  // much wider than proposed that line is, as a share of the width proposed.
  std::optional<double> moreWidthForOneLine;
  std::vector<char32_t> missingGlyphs;
  // The width it was given, when one was.
  std::optional<double> proposedWidth;
  // It counts a timer interval, whose digits change as the clock runs.
  bool live = false;
  // It is hidden: it only sets a box for what is drawn over it. A hidden
  // text is reported only when it wraps, since its box then grows a line.
  bool hidden = false;
};

struct LayoutResult {
  LaidOutNode root;
  std::vector<TextFit> fits; // only texts worth a finding
};

// Lays the view out in `proposal` with its top-left corner at `origin`.
LayoutResult layout(const View& view, ProposedSize proposal, const LayoutOptions& options, Point origin = {});

// The size the view reports for a proposal, without placing it.
Size sizeThatFits(const View& view, ProposedSize proposal, const LayoutOptions& options);

// Where something of `size` goes when aligned in `box`, as frames, stacks and
// backgrounds place their content: something larger than the box overhangs
// it by the share a smaller one would be inset, and an unbounded box puts it
// at its edge.
Point aligned(Size size, Rect box, Alignment alignment);

// Where a laid-out tree's first line of text sits: the baseline of the first
// text met, back to front and depth first; absent when it holds none (a
// symbol or a shape alone, which a row aligned on baselines sits on its
// bottom edge instead).
std::optional<double> firstTextBaseline(const LaidOutNode& node);
// Moves every frame of the tree by `by`.
void offset(LaidOutNode& node, Point by);

// The live timer text at an instant: H:MM:SS when hours are shown and at
// least an hour remains, else M:SS; whole seconds round up; stops at 0:00.
// With reduced luminance, when the display refreshes once a minute, it reads
// to the minute: 1:54:37 left reads 1:55:00.
std::string timerString(const TimerInterval& interval, system::Date instant, bool toTheMinute = false);
// The filled share of a timer-driven bar at an instant, in [0, 1]; a zero-length range is empty.
double progressFraction(const TimerInterval& interval, system::Date instant);

} // namespace platform::toolkit
