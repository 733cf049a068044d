#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::toolkit {
namespace {

// A continuous corner starts this many radii before the corner and bends
// with longer handles, so its curvature grows from zero instead of jumping
// from the straight edge to 1/radius.
constexpr double continuousExtent = 1.528665;
constexpr double continuousHandle = 0.77;

} // namespace

Path& Path::moveTo(Point p) {
  elements_.push_back({Verb::move, {p, {}, {}}});
  return *this;
}

Path& Path::lineTo(Point p) {
  elements_.push_back({Verb::line, {p, {}, {}}});
  return *this;
}

Path& Path::cubicTo(Point c1, Point c2, Point end) {
  elements_.push_back({Verb::cubic, {c1, c2, end}});
  return *this;
}

Path& Path::close() {
  elements_.push_back({Verb::close, {}});
  return *this;
}

Path Path::rect(Rect r) {
  Path p;
  p.moveTo({r.minX(), r.minY()})
      .lineTo({r.maxX(), r.minY()})
      .lineTo({r.maxX(), r.maxY()})
      .lineTo({r.minX(), r.maxY()})
      .close();
  return p;
}

// Clockwise on screen (y down), like rect, so shapes combine predictably
// under the non-zero rule.
Path Path::roundedRect(Rect r, double radius, bool continuous) {
  const double halfShort = std::max(0.0, std::min(r.size.width, r.size.height) / 2);
  const double rad = std::clamp(radius, 0.0, halfShort);
  if (!(rad > 0)) return rect(r);

  // How far each corner reaches along its edges, and the handle length as a
  // share of that reach. A continuous corner squeezed by a short side blends
  // back towards the circular one, so a capsule is always round-ended.
  double extent = rad;
  double handle = circularHandle;
  if (continuous) {
    extent = std::min(rad * continuousExtent, halfShort);
    const double t = (extent / rad - 1) / (continuousExtent - 1);
    handle = circularHandle + t * (continuousHandle - circularHandle);
  }
  const double e = extent;
  const double k = e * (1 - handle); // from the corner to each control point

  const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  Path p;
  p.moveTo({x0 + e, y0});
  p.lineTo({x1 - e, y0});
  p.cubicTo({x1 - k, y0}, {x1, y0 + k}, {x1, y0 + e});
  p.lineTo({x1, y1 - e});
  p.cubicTo({x1, y1 - k}, {x1 - k, y1}, {x1 - e, y1});
  p.lineTo({x0 + e, y1});
  p.cubicTo({x0 + k, y1}, {x0, y1 - k}, {x0, y1 - e});
  p.lineTo({x0, y0 + e});
  p.cubicTo({x0, y0 + k}, {x0 + k, y0}, {x0 + e, y0});
  p.close();
  return p;
}

Path Path::capsule(Rect r, bool continuous) {
  return roundedRect(r, std::min(r.size.width, r.size.height) / 2, continuous);
}

Path Path::ellipse(Rect r) {
  const double rx = r.size.width / 2, ry = r.size.height / 2;
  const double cx = r.minX() + rx, cy = r.minY() + ry;
  const double kx = rx * circularHandle, ky = ry * circularHandle;
  Path p;
  p.moveTo({cx, r.minY()});
  p.cubicTo({cx + kx, r.minY()}, {r.maxX(), cy - ky}, {r.maxX(), cy});
  p.cubicTo({r.maxX(), cy + ky}, {cx + kx, r.maxY()}, {cx, r.maxY()});
  p.cubicTo({cx - kx, r.maxY()}, {r.minX(), cy + ky}, {r.minX(), cy});
  p.cubicTo({r.minX(), cy - ky}, {cx - kx, r.minY()}, {cx, r.minY()});
  p.close();
  return p;
}

} // namespace platform::toolkit
