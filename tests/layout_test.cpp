#include "platform/system/date.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/capsule.hpp"
#include "platform/toolkit/circle.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/empty_view.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/hstack.hpp"
#include "platform/toolkit/image.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/progress_view.hpp"
#include "platform/toolkit/spacer.hpp"
#include "platform/toolkit/symbols.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "platform/toolkit/vstack.hpp"
#include "platform/toolkit/zstack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace platform::toolkit;
using platform::system::ClosedDateRange;
using platform::system::Date;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// With the fake measurer at size 10 every character is 5 wide and every line
// 12 tall, so the expected frames below can be worked out by hand.
LayoutOptions options() {
  static const FixedAdvanceTextMeasurer measurer;
  LayoutOptions o;
  o.measurer = &measurer;
  o.instant = Date(1000);
  o.environment.font = Font::system(10);
  return o;
}

const Color kFill = Color::sRGB(1, 0, 0);

// Frames and sizes are compared as text so that a failure reads as numbers;
// ten digits keep every hand-computed value here exact.
std::string text(Size s) {
  std::ostringstream os;
  os << std::setprecision(10) << s.width << " x " << s.height;
  return os.str();
}
std::string text(Rect r) {
  std::ostringstream os;
  os << std::setprecision(10) << "(" << r.origin.x << ", " << r.origin.y << ", " << text(r.size) << ")";
  return os.str();
}

// What a laid-out tree draws, back to front, named so a table can spell it.
struct Drawn {
  std::string what;
  Rect frame;
  friend bool operator==(const Drawn&, const Drawn&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Drawn& d) { return os << d.what << " " << text(d.frame); }
};

void collect(const LaidOutNode& node, std::vector<Drawn>& out) {
  if (const auto* text = std::get_if<drawable::Text>(&node.drawable)) {
    out.push_back({"text " + text->string, node.frame});
  } else if (const auto* shape = std::get_if<drawable::Shape>(&node.drawable)) {
    out.push_back({shape->kind == ShapeKind::capsule ? "capsule" : "circle", node.frame});
  } else if (const auto* symbol = std::get_if<drawable::Symbol>(&node.drawable)) {
    out.push_back({"symbol " + symbol->systemName, node.frame});
  } else if (std::holds_alternative<drawable::ProgressBar>(node.drawable)) {
    out.push_back({"bar", node.frame});
  }
  for (const LaidOutNode& child : node.children)
    collect(child, out);
}

std::vector<Drawn> drawn(const LaidOutNode& root) {
  std::vector<Drawn> out;
  collect(root, out);
  return out;
}

Rect rect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

modifier::FlexibleFrame maxWidthInfinity(Alignment a) {
  modifier::FlexibleFrame f;
  f.maxWidth = inf;
  f.alignment = a;
  return f;
}

struct LayoutCase {
  const char* name;
  View view;
  ProposedSize proposal;
  Size size;
  std::vector<Drawn> drawn;
};

TEST(Layout, PlacesViewsAsProposedAndReported) {
  const View shared = Text("ab");
  const LayoutCase cases[] = {
      // Spacing 2×8 leaves 84; the spacer keeps its 8 back, so 76 for the texts.
      // "cd" (flexibility 5) first: 76/2 → 10. The long text (flexibility 45)
      // gets the 66 left → 50, unwrapped. The spacer takes 16 + 8 = 24, which
      // puts "cd" at 50+8+24+8 = 90, against the trailing edge.
      {"spacer pushes the trailing child to the edge",
       HStack(VerticalAlignment::center, std::nullopt, {Text("abcdefghij"), Spacer(), Text("cd")}),
       {100.0, 50.0},
       {100, 12},
       {{"text abcdefghij", rect(0, 0, 50, 12)}, {"text cd", rect(90, 0, 10, 12)}}},
      // 60 less the spacer's 20 leaves 40: "xy" 40/2 → 10, then the long text
      // is offered 30 and breaks into "abcdef"/"gh" (30 × 24). The spacer still
      // takes its 20; "xy" is centred on the 24-high row at y 6.
      {"spacer keeps its minimum length when the row is tight",
       HStack(VerticalAlignment::center, 0.0, {Text("abcdefgh"), Spacer(20.0), Text("xy")}),
       {60.0, std::nullopt},
       {60, 24},
       {{"text abcdefgh", rect(0, 0, 30, 24)}, {"text xy", rect(50, 6, 10, 12)}}},
      // The fixed-size text (flexibility 0) goes first: offered 50/2 = 25 it
      // still takes 30. The flexible frame gets the 20 left, and its text 20.
      // In declaration order the frame would have taken 25 and the row 55.
      {"least flexible child is offered its share first",
       HStack(VerticalAlignment::center, 0.0,
              {Text("abcd").frame(maxWidthInfinity(Alignment::center())), Text("abcdef").fixedSize()}),
       {50.0, std::nullopt},
       {50, 12},
       {{"text abcd", rect(0, 0, 20, 12)}, {"text abcdef", rect(20, 0, 30, 12)}}},
      // The frame takes the proposed 100 and puts its 15-wide text trailing;
      // the background shows the frame's width.
      {"flexible frame takes the width it is offered",
       Text("abc")
           .frame(maxWidthInfinity(Alignment::trailing()))
           .background(Alignment::center(), Capsule(RoundedCornerStyle::continuous, kFill)),
       {100.0, 40.0},
       {100, 12},
       {{"capsule", rect(0, 0, 100, 12)}, {"text abc", rect(85, 0, 15, 12)}}},
      // Offered 20, the frame is still as wide as its fixed 30-wide child.
      {"flexible frame is never narrower than its child",
       Text("abcdef")
           .fixedSize()
           .frame(maxWidthInfinity(Alignment::leading()))
           .background(Alignment::center(), Capsule(RoundedCornerStyle::continuous, kFill)),
       {20.0, 40.0},
       {30, 12},
       {{"capsule", rect(0, 0, 30, 12)}, {"text abcdef", rect(0, 0, 30, 12)}}},
      // Ideal size on both axes: one 45-wide line whatever the proposal.
      {"fixedSize reports the ideal size",
       Text("abcd efgh").fixedSize(),
       {20.0, 5.0},
       {45, 12},
       {{"text abcd efgh", rect(0, 0, 45, 12)}}},
      // The frame proposes 40 × 20 to the capsule; the overlay is offered that
      // box and sits at its trailing edge, centred: x 40-10, y (20-12)/2.
      {"overlay sits at its alignment in the primary's box",
       Capsule(RoundedCornerStyle::continuous, kFill).frame(40.0, 20.0).overlay(Alignment::trailing(), Text("xy")),
       {100.0, 100.0},
       {40, 20},
       {{"capsule", rect(0, 0, 40, 20)}, {"text xy", rect(30, 4, 10, 12)}}},
      // The hidden text sizes the box (30 × 12) but draws nothing.
      {"hidden view takes its size and draws nothing",
       Text("abcdef").hidden().overlay(Alignment::trailing(), Text("ab")),
       {100.0, 100.0},
       {30, 12},
       {{"text ab", rect(20, 0, 10, 12)}}},
      // Padding applied before the background lies inside it: the capsule is
      // 10+10+10 by 5+12+5 and the text sits 10 in and 5 down.
      {"padding then background: the background covers the padding",
       Text("ab")
           .padding(EdgeSet::horizontal(), 10)
           .padding(EdgeSet::vertical(), 5)
           .background(Alignment::center(), Capsule(RoundedCornerStyle::continuous, kFill)),
       {100.0, 100.0},
       {30, 22},
       {{"capsule", rect(0, 0, 30, 22)}, {"text ab", rect(10, 5, 10, 12)}}},
      // The other order: the capsule hugs the text and the padding is outside.
      {"background then padding: the padding lies outside",
       Text("ab").background(Alignment::center(), Capsule(RoundedCornerStyle::continuous, kFill)).padding(10),
       {100.0, 100.0},
       {30, 32},
       {{"capsule", rect(10, 10, 10, 12)}, {"text ab", rect(10, 10, 10, 12)}}},
      // 12 + 3 + 12 tall, as wide as the wider child, "ab" on the leading edge.
      {"vstack aligns leading with its spacing",
       VStack(HorizontalAlignment::leading, 3.0, {Text("abcdef"), Text("ab")}),
       {100.0, std::nullopt},
       {30, 27},
       {{"text abcdef", rect(0, 0, 30, 12)}, {"text ab", rect(0, 15, 10, 12)}}},
      // Default spacing 8; a bare EmptyView is no child and adds no spacing.
      {"vstack aligns trailing with the default spacing",
       VStack(HorizontalAlignment::trailing, std::nullopt, {Text("abcdef"), EmptyView(), Text("ab")}),
       {100.0, std::nullopt},
       {30, 32},
       {{"text abcdef", rect(0, 0, 30, 12)}, {"text ab", rect(20, 20, 10, 12)}}},
      // The zstack offers 100 × 4 to both; the bar fills the width at height 4
      // and the capsule behind it fills the same box.
      {"progress line: track and bar fill the framed width",
       ZStack(Alignment::leading(),
              {Capsule(RoundedCornerStyle::continuous, kFill),
               ProgressView(ClosedDateRange{Date(0), Date(2000)}, true, EmptyView(), EmptyView())})
           .frame(std::nullopt, 4.0),
       {100.0, 50.0},
       {100, 4},
       {{"capsule", rect(0, 0, 100, 4)}, {"bar", rect(0, 0, 100, 4)}}},
      // A spacer outside a stack grows both ways; in a vstack only down.
      {"spacer grows along its stack's axis only",
       VStack(HorizontalAlignment::leading, 0.0, {Text("ab"), Spacer(), Text("cd")})
           .background(Alignment::center(), Spacer().overlay(Alignment::bottomTrailing(), Text("z"))),
       {40.0, 50.0},
       {10, 50},
       {{"text z", rect(5, 38, 5, 12)}, {"text ab", rect(0, 0, 10, 12)}, {"text cd", rect(0, 38, 10, 12)}}},
      // The same text node under two fonts: 20 (10 a character, 24 a line)
      // and 30 (15, 36); each place gets its own size.
      {"one view laid out in two environments",
       VStack(HorizontalAlignment::leading, 0.0,
              {VStack(HorizontalAlignment::leading, 0.0, {shared}).font(Font::system(20)),
               VStack(HorizontalAlignment::leading, 0.0, {shared}).font(Font::system(30))}),
       {100.0, std::nullopt},
       {30, 60},
       {{"text ab", rect(0, 0, 20, 24)}, {"text ab", rect(0, 24, 30, 36)}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutResult result = layout(c.view, c.proposal, options());
    EXPECT_EQ(text(result.root.frame), text(Rect{{0, 0}, c.size}));
    EXPECT_EQ(text(sizeThatFits(c.view, c.proposal, options())), text(c.size));
    EXPECT_EQ(drawn(result.root), c.drawn);
  }
}

TEST(Layout, FramesAreAbsoluteFromTheOrigin) {
  const View view = Text("ab").padding(EdgeSet::leading, 7);
  const LayoutResult result = layout(view, {100.0, 100.0}, options(), Point{30, 40});
  EXPECT_EQ(text(result.root.frame), text(rect(30, 40, 17, 12)));
  EXPECT_EQ(drawn(result.root), (std::vector<Drawn>{{"text ab", rect(37, 40, 10, 12)}}));
}

// Right to left is the mirror image of left to right about the root's centre:
// stacks run from the right, leading padding and alignment go to the right,
// and progress fills from the right; sizes and texts are unchanged.
TEST(Layout, RightToLeftMirrorsPlacementButNotSizes) {
  struct Case {
    const char* name;
    View view;
    std::vector<Drawn> leftToRight;
  };
  const Case cases[] = {
      {"a stack runs from the right",
       HStack(VerticalAlignment::center, 0.0, {Text("ab"), Spacer(), Text("cde")}),
       {{"text ab", rect(10, 0, 10, 12)}, {"text cde", rect(75, 0, 15, 12)}}},
      {"leading padding goes to the right",
       Text("ab").padding(EdgeSet::leading, 7),
       {{"text ab", rect(17, 0, 10, 12)}}},
      {"leading alignment aligns right",
       VStack(HorizontalAlignment::leading, 0.0, {Text("abcd"), Text("ab")}),
       {{"text abcd", rect(10, 0, 20, 12)}, {"text ab", rect(10, 12, 10, 12)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutOptions rtl = options();
    rtl.environment.layoutDirection = LayoutDirection::rightToLeft;
    const LayoutResult ltrResult = layout(c.view, {80.0, 100.0}, options(), Point{10, 0});
    const LayoutResult rtlResult = layout(c.view, {80.0, 100.0}, rtl, Point{10, 0});
    EXPECT_EQ(drawn(ltrResult.root), c.leftToRight);
    EXPECT_EQ(text(rtlResult.root.frame), text(ltrResult.root.frame));
    std::vector<Drawn> mirrored = c.leftToRight;
    const double twiceAxis = 2 * ltrResult.root.frame.minX() + ltrResult.root.frame.size.width;
    for (Drawn& d : mirrored)
      d.frame.origin.x = twiceAxis - d.frame.origin.x - d.frame.size.width;
    EXPECT_EQ(drawn(rtlResult.root), mirrored);
  }
  LayoutOptions rtl = options();
  rtl.environment.layoutDirection = LayoutDirection::rightToLeft;
  const LaidOutNode bar =
      layout(ProgressView(ClosedDateRange{Date(0), Date(2000)}, true, EmptyView(), EmptyView()), {80.0, 10.0}, rtl)
          .root;
  EXPECT_TRUE(std::get<drawable::ProgressBar>(bar.drawable).fillsFromRight);
}

TEST(Layout, AlignedPutsASizeInABoxAndOverhangsItWhenLarger) {
  struct Case {
    const char* what;
    Size size;
    Rect box;
    Alignment alignment;
    Point at;
  };
  const Rect box{{10, 20}, {100, 50}};
  const Case cases[] = {
      {"centred", {40, 10}, box, Alignment::center(), {40, 40}},
      {"top leading", {40, 10}, box, Alignment::topLeading(), {10, 20}},
      {"bottom trailing", {40, 10}, box, Alignment::bottomTrailing(), {70, 60}},
      {"larger than the box: overhangs by the share it would be inset", {140, 70}, box, Alignment::center(), {-10, 10}},
      {"an unbounded width has no trailing edge to meet",
       {40, 10},
       {{10, 20}, {inf, 50}},
       Alignment::trailing(),
       {10, 40}},
  };
  for (const Case& c : cases) {
    const Point at = aligned(c.size, c.box, c.alignment);
    EXPECT_EQ(text(Rect{at, c.size}), text(Rect{c.at, c.size})) << c.what;
  }
}

TEST(Layout, ClipShapeClipsTheClippedViewsFrame) {
  const View line = ZStack(Alignment::leading(), {Capsule(RoundedCornerStyle::continuous, kFill), Circle(kFill)})
                        .frame(std::nullopt, 4.0)
                        .padding(3)
                        .clipShape(ShapeKind::capsule);
  const LaidOutNode root = layout(line, {100.0, 50.0}, options()).root;
  ASSERT_TRUE(root.clip.has_value());
  EXPECT_EQ(root.clip->shape, ShapeKind::capsule);
  EXPECT_EQ(text(root.frame), text(rect(0, 0, 100, 10))) << "the clip covers the padded view, not the stack inside";
  EXPECT_EQ(drawn(root), (std::vector<Drawn>{{"capsule", rect(3, 3, 94, 4)}, {"circle", rect(3, 3, 94, 4)}}));
}

TEST(Layout, DrawablesTakeTheirColoursFromTheEnvironmentUnlessTheyHaveTheirOwn) {
  const Color accent = Color::sRGB(0.2, 0.4, 0.6);
  const Color own = Color::sRGB(0.9, 0.1, 0.1);
  const Font symbolFont = Font::system(12, FontWeight::semibold);
  const View view =
      VStack(HorizontalAlignment::leading, 0.0,
             {Image("clock").font(symbolFont), Text("a").foregroundColor(own), Text("b"),
              ProgressView(ClosedDateRange{Date(500), Date(1500)}, true, EmptyView(), EmptyView()),
              ProgressView(ClosedDateRange{Date(500), Date(1500)}, true, EmptyView(), EmptyView()).tint(accent)})
          .foregroundColor(accent);
  const LaidOutNode root = layout(view, {100.0, std::nullopt}, options()).root;
  ASSERT_EQ(root.children.size(), 5u);

  const auto& symbol = std::get<drawable::Symbol>(root.children[0].drawable);
  EXPECT_EQ(symbol.font, symbolFont);
  EXPECT_EQ(symbol.color, accent);
  EXPECT_EQ(text(root.children[0].frame.size), text(symbolSize("clock", symbolFont)));
  EXPECT_EQ(std::get<drawable::Text>(root.children[1].drawable).color, own);
  EXPECT_EQ(std::get<drawable::Text>(root.children[2].drawable).color, accent);

  const auto& plain = std::get<drawable::ProgressBar>(root.children[3].drawable);
  EXPECT_EQ(plain.fill, Color::sRGB(0, 0.48, 1)) << "the default tint";
  EXPECT_LT(plain.track.alpha, 1) << "the track is translucent";
  EXPECT_DOUBLE_EQ(plain.fraction, 0.5) << "at the instant, halfway through the range";
  EXPECT_EQ(std::get<drawable::ProgressBar>(root.children[4].drawable).fill, accent);
}

struct ShownText {
  double scale;
  bool truncated;
};

struct TextCase {
  const char* name;
  View view;
  ProposedSize proposal;
  Size size;
  std::optional<ShownText> fit; // recorded when it shrank or was cut
};

TEST(TextLayout, WrapsCapsShrinksAndOnlyThenCuts) {
  const TextCase cases[] = {
      // "abc def" is 35 ≤ 40, "ghi" goes to the second line.
      {"wraps at spaces to the proposed width", Text("abc def ghi"), {40.0, std::nullopt}, {35, 24}, std::nullopt},
      // One line: cut with "…" to "abc def…", 8 × 5.
      {"line limit cuts with an ellipsis",
       Text("abc def ghi").lineLimit(1),
       {40.0, std::nullopt},
       {40, 12},
       ShownText{1, true}},
      // 50 wide at full size; the largest fitting scale is 40/50 = 0.8.
      {"shrinks to the largest scale that fits",
       Text("abcdefghij").lineLimit(1).minimumScaleFactor(0.5),
       {40.0, std::nullopt},
       {40, 9.6},
       ShownText{0.8, false}},
      // Even at 0.7 (3.5 a character) 35 > 30, so it is cut at 0.7:
      // "abcdefg…" is 8 × 3.5 = 28 wide and 12 × 0.7 tall.
      {"shrinks to its factor before it is cut",
       Text("abcdefghij").lineLimit(1).minimumScaleFactor(0.7),
       {30.0, std::nullopt},
       {28, 8.4},
       ShownText{0.7, true}},
      // 5 high holds no full line, but a text always keeps one: "abcd…".
      {"a proposed height caps the lines", Text("abcd efgh"), {25.0, 5.0}, {25, 12}, ShownText{1, true}},
      // fixedSize on the vertical axis keeps both lines whatever the height.
      {"vertical fixedSize keeps every line",
       Text("abcd efgh").fixedSize(false, true),
       {25.0, 5.0},
       {20, 24},
       std::nullopt},
      // The environment's font is 30 (15 a character, 36 a line)...
      {"a text without a font takes the environment's",
       Text("ab").asView().font(Font::system(30)),
       {100.0, std::nullopt},
       {30, 36},
       std::nullopt},
      // ...but the text's own font, 20, wins.
      {"a text's own font wins over the environment's",
       Text("ab").font(Font::system(20)).asView().font(Font::system(30)),
       {100.0, std::nullopt},
       {20, 24},
       std::nullopt},
      // Tracking 1 makes each character 6.
      {"tracking adds to every character", Text("abc").tracking(1), {100.0, std::nullopt}, {18, 12}, std::nullopt},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutResult result = layout(c.view, c.proposal, options());
    // A found scale may sit just under the exact one, by the search's step.
    EXPECT_NEAR(result.root.frame.size.width, c.size.width, 0.02 * c.size.width);
    EXPECT_NEAR(result.root.frame.size.height, c.size.height, 0.02 * c.size.height);
    EXPECT_LE(result.root.frame.size.width, c.size.width + 1e-9);
    if (!c.fit) {
      EXPECT_TRUE(result.fits.empty());
      continue;
    }
    ASSERT_EQ(result.fits.size(), 1u);
    EXPECT_LE(result.fits[0].scale, c.fit->scale + 1e-9);
    EXPECT_GT(result.fits[0].scale, c.fit->scale - 0.01);
    EXPECT_EQ(result.fits[0].truncated, c.fit->truncated);
  }
}

TEST(TextLayout, RecordsOnlyDrawnTextsThatDidNotFitWithTheirWholeString) {
  const View view = HStack(VerticalAlignment::center, 0.0,
                           {Text("abcdefghij").hidden(), Text("klmnopqrst").lineLimit(1), Text("uv")});
  const LayoutResult result = layout(view, {60.0, std::nullopt}, options());
  std::vector<TextFit> drawn;
  for (const TextFit& f : result.fits) {
    // A hidden text is only ever reported for the box its wrap makes.
    if (f.hidden) {
      EXPECT_GT(f.lines, 1) << f.text;
      continue;
    }
    drawn.push_back(f);
  }
  ASSERT_EQ(drawn.size(), 1u) << "the hidden text is not drawn, and each drawn text is recorded once";
  EXPECT_EQ(drawn[0].text, "klmnopqrst");
  EXPECT_TRUE(drawn[0].truncated);
}

// How close a call a text's setting was is the caller's to judge: the layout
// says how much more width one line would have needed, as a share.
TEST(TextLayout, ReportsHowMuchMoreWidthOneLineWouldHaveNeeded) {
  struct Case {
    const char* name;
    View view;
    ProposedSize proposal;
    bool reportsWrappedTexts;
    bool reported;
    std::optional<double> moreWidth;
  };
  const Case cases[] = {
      {"fits as written: nothing to say", Text("abc def"), {100.0, std::nullopt}, true, false, std::nullopt},
      // "abc def ghi" is 55 wide on one line; 55 / 40 = 1.375.
      {"only wrapped: not reported unless asked",
       Text("abc def ghi"),
       {40.0, std::nullopt},
       false,
       false,
       std::nullopt},
      {"only wrapped, and asked", Text("abc def ghi"), {40.0, std::nullopt}, true, true, 0.375},
      {"no width proposed: the width decided nothing",
       Text("abc def ghi"),
       {std::nullopt, 5.0},
       true,
       false,
       std::nullopt},
      // "abcdefghij" is 50 wide; 50 / 40 = 1.25.
      {"cut", Text("abcdefghij").lineLimit(1), {40.0, std::nullopt}, false, true, 0.25},
      {"shrunk", Text("abcdefghij").lineLimit(1).minimumScaleFactor(0.5), {40.0, std::nullopt}, false, true, 0.25},
      // "abcd efgh" is 45 wide; 45 / 25 = 1.8.
      {"cut to the lines a height holds", Text("abcd efgh"), {25.0, 5.0}, false, true, 0.8},
      {"a line break of its own: no one line could hold it",
       Text("ab\ncd").lineLimit(1),
       {100.0, std::nullopt},
       false,
       true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutOptions o = options();
    o.reportsWrappedTexts = c.reportsWrappedTexts;
    const LayoutResult result = layout(c.view, c.proposal, o);
    ASSERT_EQ(result.fits.size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    ASSERT_EQ(result.fits[0].moreWidthForOneLine.has_value(), c.moreWidth.has_value());
    if (c.moreWidth) {
      EXPECT_DOUBLE_EQ(*result.fits[0].moreWidthForOneLine, *c.moreWidth);
    }
  }
}

// A countdown or the hidden template that sets its box must never break
// across lines unseen: either changes the presentation's shape.
TEST(TextLayout, ReportsACountdownOrHiddenTemplateThatWraps) {
  const View timer = Text(ClosedDateRange{Date(0), Date(4600)}, std::nullopt, true, true); // "1:00:00", 35 wide
  struct Case {
    const char* name;
    View view;
    double width;
    bool reported;
    bool live, hidden;
  };
  const Case cases[] = {
      {"a countdown on one line", timer, 40, false, false, false},
      {"a countdown that wraps, though wraps are not asked for", timer, 20, true, true, false},
      {"a hidden template on one line", Text("00:00:00").hidden(), 45, false, false, false},
      {"a hidden template that wraps", Text("00:00:00").hidden(), 30, true, false, true},
      {"a hidden template cut to a line: its box stays one line", Text("00:00:00").lineLimit(1).hidden(), 30, false,
       false, false},
      {"a template that wraps under what is drawn over it",
       Text("00:00:00").hidden().overlay(Alignment::trailing(), timer), 30, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutResult result = layout(c.view, {c.width, std::nullopt}, options());
    const auto wrapped =
        std::find_if(result.fits.begin(), result.fits.end(), [](const TextFit& f) { return f.lines > 1; });
    ASSERT_EQ(wrapped != result.fits.end(), c.reported);
    if (!c.reported) continue;
    EXPECT_EQ(wrapped->live, c.live);
    EXPECT_EQ(wrapped->hidden, c.hidden);
    EXPECT_EQ(wrapped->proposedWidth, std::optional(c.width));
  }
  // What is drawn says how it was set: the countdown's lines, for a reader of the frame.
  const LaidOutNode drawnTimer = layout(timer, {20.0, std::nullopt}, options()).root;
  const auto& shown = std::get<drawable::Text>(drawnTimer.drawable);
  EXPECT_TRUE(shown.live);
  EXPECT_EQ(shown.layout->lines(), (std::vector<std::string>{"1:00", ":00"}));
}

TEST(TextLayout, TimerTextShowsTheTimeLeftAtTheLayoutsInstant) {
  // Laid out at 1000: 3600 s of the range 0…4600 are left.
  const View timer = Text(ClosedDateRange{Date(0), Date(4600)}, std::nullopt, true, true);
  const LaidOutNode root = layout(timer, {200.0, std::nullopt}, options()).root;
  EXPECT_EQ(std::get<drawable::Text>(root.drawable).string, "1:00:00");
  EXPECT_EQ(text(root.frame.size), text(Size{35, 12}));
}

struct TimerCase {
  const char* name;
  double lower, upper, instant;
  std::string expected;
  bool showsHours = true;
  bool countsDown = true;
  std::optional<double> pause = std::nullopt;
};

TEST(LiveViews, TimerStringShowsTheTimeLeftClampedToTheRangeAndRoundedUp) {
  const TimerCase cases[] = {
      {"an hour left", 1000, 8200, 4600, "1:00:00"},
      {"3599.2 s left rounds up to the hour", 1000, 8200, 8200 - 3599.2, "1:00:00"},
      {"just under the hour", 1000, 8200, 8200 - 3599, "59:59"},
      {"half a second left still reads 0:01", 1000, 8200, 8199.5, "0:01"},
      {"before the start: the whole span", 1000, 6400, 0, "1:30:00"},
      {"at the end", 1000, 8200, 8200, "0:00"},
      {"after the end it stops at 0:00", 1000, 8200, 9000, "0:00"},
      {"without hours the minutes run on", 1000, 8200, 4600, "60:00", false},
      {"hours do not wrap at a day", 0, 90000, 0, "25:00:00"},
      {"a zero-length range", 1000, 1000, 0, "0:00"},
      {"paused before the end, it stays at the pause", 1000, 8200, 8190, "1:40", true, true, 8100},
      {"counting up shows the time gone, rounded down", 1000, 8200, 1059.5, "0:59", true, false},
      {"NaN bounds read as nothing left", nan, nan, 0, "0:00"},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TimerInterval interval{ClosedDateRange{Date(c.lower), Date(c.upper)},
                                 c.pause ? std::optional<Date>(Date(*c.pause)) : std::nullopt, c.countsDown,
                                 c.showsHours};
    EXPECT_EQ(timerString(interval, Date(c.instant)), c.expected);
  }
}

// With reduced luminance the display refreshes once a minute: a countdown
// reads to the minute, rounded up so it never shows less than is left, and
// at a whole minute reads as it always does.
TEST(LiveViews, TimerStringToTheMinuteRoundsACountdownUpAndACountUpDown) {
  const TimerCase cases[] = {
      {"1:54:37 left", 0, 7200, 7200 - 6877, "1:55:00"},
      {"a whole minute reads as always", 0, 7200, 300, "1:55:00"},
      {"a second left reads a minute", 0, 7200, 7199, "1:00"},
      {"59:00.5 left rounds up to the hour", 0, 7200, 7200 - 3540.5, "1:00:00"},
      {"at the end", 0, 7200, 7200, "0:00"},
      {"counting up, the minutes gone", 0, 7200, 119, "1:00", true, false},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TimerInterval interval{ClosedDateRange{Date(c.lower), Date(c.upper)}, std::nullopt, c.countsDown,
                                 c.showsHours};
    EXPECT_EQ(timerString(interval, Date(c.instant), true), c.expected);
  }
}

TEST(LiveViews, TimerStringStaysDefinedForUnboundedAndHugeRanges) {
  const double hostile[][3] = {{0, inf, 0}, {-inf, 0, 0}, {0, 1e300, 0}, {-1e300, 1e300, 0}, {0, 10, nan}};
  for (const auto& [lower, upper, instant] : hostile) {
    const std::string shown =
        timerString({ClosedDateRange{Date(lower), Date(upper)}, std::nullopt, true, true}, Date(instant));
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find_first_not_of("0123456789:"), std::string::npos) << shown;
  }
}

struct FractionCase {
  const char* name;
  double lower, upper, instant;
  double expected;
  bool countsDown = true;
};

TEST(LiveViews, ProgressFractionFallsFromFullToEmptyAndIsNeverNaN) {
  const FractionCase cases[] = {
      {"before the start it is full", 1000, 2000, 0, 1},
      {"midway", 1000, 2000, 1500, 0.5},
      {"at the end it is empty", 1000, 2000, 2000, 0},
      {"after the end it stays empty", 1000, 2000, 5000, 0},
      {"a zero-length range is empty", 1000, 1000, 1000, 0},
      {"counting up it fills instead", 1000, 2000, 1250, 0.25, false},
      {"NaN bounds are empty", nan, nan, 0, 0},
      {"an unbounded range is empty", 0, inf, 0, 0},
  };
  for (const FractionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double f = progressFraction(
        {ClosedDateRange{Date(c.lower), Date(c.upper)}, std::nullopt, c.countsDown, false}, Date(c.instant));
    EXPECT_DOUBLE_EQ(f, c.expected);
  }
}

} // namespace
