#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/symbols.hpp"
#include "platform/toolkit/view.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::toolkit {
namespace {

Rect largestCentredSquare(Rect frame) {
  const double side = std::max(0.0, std::min(frame.size.width, frame.size.height));
  return Rect{{frame.minX() + (frame.size.width - side) / 2, frame.minY() + (frame.size.height - side) / 2},
              {side, side}};
}

Path shapePath(ShapeKind kind, RoundedCornerStyle style, Rect frame) {
  switch (kind) {
  case ShapeKind::capsule: return Path::capsule(frame, style == RoundedCornerStyle::continuous);
  case ShapeKind::circle: return Path::ellipse(largestCentredSquare(frame));
  }
  return Path::rect(frame);
}

void drawProgressBar(const drawable::ProgressBar& bar, Rect frame, Canvas& canvas) {
  const Path track = Path::capsule(frame, true);
  canvas.fill(track, bar.track);
  const Rect fill = progressFill(bar, frame);
  if (fill.size.width == 0) return;
  canvas.save();
  canvas.clip(track);
  canvas.fill(Path::capsule(fill, true), bar.fill);
  canvas.restore();
}

struct DrawOne {
  Rect frame;
  Canvas& canvas;

  void operator()(const drawable::Group&) const {}
  void operator()(const drawable::Text& text) const {
    if (text.layout) canvas.drawText(*text.layout, frame.origin, text.color);
  }
  void operator()(const drawable::Symbol& symbol) const {
    drawSymbol(canvas, symbol.systemName, symbol.font, frame, symbol.color);
  }
  void operator()(const drawable::Shape& shape) const {
    canvas.fill(shapePath(shape.kind, shape.style, frame), shape.fill);
  }
  void operator()(const drawable::ProgressBar& bar) const { drawProgressBar(bar, frame, canvas); }
};

} // namespace

Rect progressFill(const drawable::ProgressBar& bar, Rect frame) {
  // NaN and negative shares draw empty.
  const double fraction = bar.fraction > 0 ? std::min(bar.fraction, 1.0) : 0.0;
  const double filled = frame.size.width * fraction;
  return Rect{{bar.fillsFromRight ? frame.maxX() - filled : frame.minX(), frame.minY()}, {filled, frame.size.height}};
}

void draw(const LaidOutNode& root, Canvas& canvas) {
  if (root.clip) {
    canvas.save();
    canvas.clip(shapePath(root.clip->shape, root.clip->style, root.frame));
  }
  std::visit(DrawOne{root.frame, canvas}, root.drawable);
  for (const LaidOutNode& child : root.children)
    draw(child, canvas);
  if (root.clip) canvas.restore();
}

} // namespace platform::toolkit
