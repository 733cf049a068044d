#include "platform/toolkit/symbols.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// The symbols are drawn on a grid in units of the font size, so they scale
// with the text they sit beside; their strokes thicken with the font's weight
// as a glyph's stems would.
namespace platform::toolkit {
namespace {

// Inter's capital height, in ems.
constexpr double capHeight = 0.727;

// The clock's box is a little wider than a capital, like a symbol glyph with
// its side bearings; the dial sits inside it with a small margin.
constexpr double clockBox = 1.0;
constexpr double clockDiameter = 0.86;
constexpr double chevronWidth = 0.58;
constexpr double chevronHeight = 0.95;
// The chevron's stroke centre line: half its height and its depth, in ems.
constexpr double chevronArm = 0.3;
constexpr double chevronDepth = 0.25;

double strokeWidth(Font font) {
  switch (font.weight.value_or(FontWeight::regular)) {
  case FontWeight::regular: return 0.08 * font.size;
  case FontWeight::semibold: return 0.1 * font.size;
  case FontWeight::bold: return 0.115 * font.size;
  case FontWeight::heavy: return 0.13 * font.size;
  }
  return 0.08 * font.size;
}

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }

// The outline a round-capped stroke from `from` to `to` would cover, wound
// against Path::rect so that, added to a rect, it cuts a hole under the
// non-zero rule.
Path roundCappedSegment(Point from, Point to, double width) {
  const double length = std::hypot(to.x - from.x, to.y - from.y);
  const Point d = length > 0 ? Point{(to.x - from.x) / length, (to.y - from.y) / length} : Point{1, 0};
  const Point n{-d.y, d.x};
  const double h = width / 2;
  const double k = h * circularHandle;
  Path p;
  p.moveTo(from + n * h);
  p.lineTo(to + n * h);
  p.cubicTo(to + n * h + d * k, to + d * h + n * k, to + d * h);
  p.cubicTo(to + d * h - n * k, to - n * h + d * k, to - n * h);
  p.lineTo(from - n * h);
  p.cubicTo(from - n * h - d * k, from - d * h - n * k, from - d * h);
  p.cubicTo(from - d * h + n * k, from + n * h - d * k, from + n * h);
  p.close();
  return p;
}

void append(Path& to, const Path& from) {
  for (const Path::Element& e : from.elements()) {
    switch (e.verb) {
    case Path::Verb::move: to.moveTo(e.points[0]); break;
    case Path::Verb::line: to.lineTo(e.points[0]); break;
    case Path::Verb::cubic: to.cubicTo(e.points[0], e.points[1], e.points[2]); break;
    case Path::Verb::close: to.close(); break;
    }
  }
}

Point centre(Rect r) { return {r.minX() + r.size.width / 2, r.minY() + r.size.height / 2}; }

struct ClockHands {
  Point minuteEnd;
  Point hourEnd;
};

// A minute hand straight up and a shorter hour hand towards four: two hands
// at a clear angle read as a clock even at caption sizes.
ClockHands clockHands(Point c, double dialRadius) {
  constexpr double pi = 3.14159265358979323846;
  const double hourAngle = 30 * pi / 180; // below the horizontal
  return {c + Point{0, -0.56 * dialRadius},
          c + Point{std::cos(hourAngle) * 0.46 * dialRadius, std::sin(hourAngle) * 0.46 * dialRadius}};
}

void drawClock(Canvas& canvas, Font font, Point c, Color color, bool filled) {
  const double w = strokeWidth(font);
  const double outer = clockDiameter * font.size / 2;
  const StrokeStyle style{w, true, true};
  if (!filled) {
    const double ring = outer - w / 2;
    canvas.stroke(Path::ellipse(Rect{{c.x - ring, c.y - ring}, {2 * ring, 2 * ring}}), color, style);
    const ClockHands hands = clockHands(c, ring);
    Path p;
    p.moveTo(hands.minuteEnd).lineTo(c).lineTo(hands.hourEnd);
    canvas.stroke(p, color, style);
    return;
  }
  // The hands are holes, so whatever lies behind shows through them. Each
  // clip keeps everything but one hand; together they keep the dial less
  // both hands, which overlap at the centre.
  const Rect disc{{c.x - outer, c.y - outer}, {2 * outer, 2 * outer}};
  const Rect around{{disc.minX() - w, disc.minY() - w}, {disc.size.width + 2 * w, disc.size.height + 2 * w}};
  const ClockHands hands = clockHands(c, outer - w / 2);
  canvas.save();
  for (Point end : {hands.minuteEnd, hands.hourEnd}) {
    Path keep = Path::rect(around);
    append(keep, roundCappedSegment(c, end, w));
    canvas.clip(keep);
  }
  canvas.fill(Path::ellipse(disc), color);
  canvas.restore();
}

void drawChevron(Canvas& canvas, Font font, Point c, Color color) {
  const double arm = chevronArm * font.size;
  const double depth = chevronDepth * font.size;
  const double left = c.x - depth / 2;
  Path p;
  p.moveTo({left, c.y - arm}).lineTo({left + depth, c.y}).lineTo({left, c.y + arm});
  canvas.stroke(p, color, StrokeStyle{strokeWidth(font), true, true});
}

// An ellipse wound the other way from Path::ellipse: added to a shape's
// outline, it cuts a hole under the non-zero rule.
void appendHole(Path& p, Rect r) {
  const double rx = r.size.width / 2, ry = r.size.height / 2;
  const double cx = r.minX() + rx, cy = r.minY() + ry;
  const double kx = rx * circularHandle, ky = ry * circularHandle;
  p.moveTo({cx, r.minY()});
  p.cubicTo({cx - kx, r.minY()}, {r.minX(), cy - ky}, {r.minX(), cy});
  p.cubicTo({r.minX(), cy + ky}, {cx - kx, r.maxY()}, {cx, r.maxY()});
  p.cubicTo({cx + kx, r.maxY()}, {r.maxX(), cy + ky}, {r.maxX(), cy});
  p.cubicTo({r.maxX(), cy - ky}, {cx + kx, r.minY()}, {cx, r.minY()});
  p.close();
}

// The lock screen's torch, off: a head that widens towards its lens over a
// narrower barrel, the barrel's switch a hole through it.
constexpr double flashlightWidth = 0.5, flashlightHeight = 1.0;
void drawFlashlight(Canvas& canvas, Font font, Point c, Color color) {
  const double s = font.size;
  const double top = c.y - flashlightHeight * s / 2, bottom = c.y + flashlightHeight * s / 2;
  const double head = flashlightWidth * s / 2, barrel = 0.3 * s / 2;
  const double neck = top + 0.34 * s, r = 0.06 * s;
  Path p;
  p.moveTo({c.x - head + r, top})
      .lineTo({c.x + head - r, top})
      .cubicTo({c.x + head, top}, {c.x + head, top}, {c.x + head, top + r})
      .lineTo({c.x + head, top + 0.12 * s})
      .lineTo({c.x + barrel, neck})
      .lineTo({c.x + barrel, bottom - r})
      .cubicTo({c.x + barrel, bottom}, {c.x + barrel, bottom}, {c.x + barrel - r, bottom})
      .lineTo({c.x - barrel + r, bottom})
      .cubicTo({c.x - barrel, bottom}, {c.x - barrel, bottom}, {c.x - barrel, bottom - r})
      .lineTo({c.x - barrel, neck})
      .lineTo({c.x - head, top + 0.12 * s})
      .lineTo({c.x - head, top + r})
      .cubicTo({c.x - head, top}, {c.x - head, top}, {c.x - head + r, top})
      .close();
  const double dot = 0.12 * s;
  appendHole(p, Rect{{c.x - dot / 2, neck + 0.16 * s}, {dot, dot}});
  canvas.fill(p, color);
}

// A camera: its body with the viewfinder's hump on top, the lens a ring
// through it (a hole with a disc inside).
constexpr double cameraWidth = 1.2, cameraHeight = 0.95;
void drawCamera(Canvas& canvas, Font font, Point c, Color color) {
  const double s = font.size;
  const double left = c.x - cameraWidth * s / 2, right = c.x + cameraWidth * s / 2;
  const double bodyTop = c.y - cameraHeight * s / 2 + 0.16 * s, bottom = c.y + cameraHeight * s / 2;
  const double humpTop = bodyTop - 0.16 * s, humpHalf = 0.22 * s, r = 0.14 * s;
  Path p;
  p.moveTo({left + r, bodyTop})
      .lineTo({c.x - humpHalf - 0.08 * s, bodyTop})
      .lineTo({c.x - humpHalf, humpTop})
      .lineTo({c.x + humpHalf, humpTop})
      .lineTo({c.x + humpHalf + 0.08 * s, bodyTop})
      .lineTo({right - r, bodyTop})
      .cubicTo({right, bodyTop}, {right, bodyTop}, {right, bodyTop + r})
      .lineTo({right, bottom - r})
      .cubicTo({right, bottom}, {right, bottom}, {right - r, bottom})
      .lineTo({left + r, bottom})
      .cubicTo({left, bottom}, {left, bottom}, {left, bottom - r})
      .lineTo({left, bodyTop + r})
      .cubicTo({left, bodyTop}, {left, bodyTop}, {left + r, bodyTop})
      .close();
  const double lensY = (bodyTop + bottom) / 2, ring = 0.25 * s, lens = 0.16 * s;
  appendHole(p, Rect{{c.x - ring, lensY - ring}, {2 * ring, 2 * ring}});
  canvas.fill(p, color);
  canvas.fill(Path::ellipse(Rect{{c.x - lens, lensY - lens}, {2 * lens, 2 * lens}}), color);
}

} // namespace

bool isKnownSymbol(std::string_view name) {
  return name == "clock" || name == "clock.fill" || name == "chevron.right" || name == "flashlight.off.fill" ||
         name == "camera.fill";
}

Size symbolSize(std::string_view name, Font font) {
  const double s = std::max(font.size, 0.0);
  if (name == "clock" || name == "clock.fill") return {clockBox * s, clockBox * s};
  if (name == "chevron.right") return {chevronWidth * s, chevronHeight * s};
  if (name == "flashlight.off.fill") return {flashlightWidth * s, flashlightHeight * s};
  if (name == "camera.fill") return {cameraWidth * s, cameraHeight * s};
  return {capHeight * s, capHeight * s};
}

// A symbol keeps its own size, like a glyph, and is centred in a box of any
// other size rather than stretched.
void drawSymbol(Canvas& canvas, std::string_view name, Font font, Rect box, Color color) {
  if (!(font.size > 0) || color.alpha <= 0) return;
  const Point c = centre(box);
  if (name == "clock")
    drawClock(canvas, font, c, color, false);
  else if (name == "clock.fill")
    drawClock(canvas, font, c, color, true);
  else if (name == "chevron.right")
    drawChevron(canvas, font, c, color);
  else if (name == "flashlight.off.fill")
    drawFlashlight(canvas, font, c, color);
  else if (name == "camera.fill")
    drawCamera(canvas, font, c, color);
}

} // namespace platform::toolkit
