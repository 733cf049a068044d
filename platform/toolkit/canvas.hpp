#pragma once

#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <vector>

namespace platform::toolkit {

// An outline in points, built from straight and cubic segments.
// A quarter circle as one cubic Bézier: each handle is this share of the
// radius, which keeps the curve within 0.03 % of the circle.
inline constexpr double circularHandle = 0.5522847498307936;

class Path {
public:
  enum class Verb { move, line, cubic, close };
  struct Element {
    Verb verb;
    Point points[3];
  };

  Path& moveTo(Point p);
  Path& lineTo(Point p);
  Path& cubicTo(Point c1, Point c2, Point end);
  Path& close();

  static Path rect(Rect r);
  // Corners of the given radius, clamped to half the shorter side; a continuous
  // style uses a smoother, longer curve than a circular arc.
  static Path roundedRect(Rect r, double radius, bool continuous);
  // Ends rounded to half the shorter side.
  static Path capsule(Rect r, bool continuous);
  static Path ellipse(Rect r);

  const std::vector<Element>& elements() const { return elements_; }

private:
  std::vector<Element> elements_;
};

struct StrokeStyle {
  double width = 1;
  bool roundCaps = true;
  bool roundJoins = true;
};

// What the laid-out tree is drawn onto. Implementations composite in sRGB
// with the colour's opacity as given.
class Canvas {
public:
  virtual ~Canvas() = default;
  virtual void save() = 0;
  virtual void restore() = 0;
  // Moves and scales what is drawn after, until the matching restore.
  virtual void translate(double dx, double dy) = 0;
  virtual void scale(double factor) = 0;
  virtual void clip(const Path& path) = 0;
  // Non-zero winding, antialiased.
  virtual void fill(const Path& path, Color color) = 0;
  // Blends into what is drawn, as `blended` computes it.
  virtual void blend(const Path& path, Color color, BlendMode mode) = 0;
  virtual void stroke(const Path& path, Color color, StrokeStyle style) = 0;
  // Draws a text made by the measurer that pairs with this canvas, its layout
  // box's top-left corner at `origin`.
  virtual void drawText(const TextLayout& text, Point origin, Color color) = 0;
};

} // namespace platform::toolkit
