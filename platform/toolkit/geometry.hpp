#pragma once

#include <optional>

namespace platform::toolkit {

// Lengths are points, as doubles.
struct Point {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
  Point origin;
  Size size;
  constexpr double minX() const { return origin.x; }
  constexpr double minY() const { return origin.y; }
  constexpr double maxX() const { return origin.x + size.width; }
  constexpr double maxY() const { return origin.y + size.height; }
  friend constexpr bool operator==(Rect, Rect) = default;
};

// What a parent offers a child. An absent dimension asks for the child's ideal
// size; infinity asks for the largest it can be.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
  static constexpr ProposedSize unspecified() { return {}; }
  static ProposedSize infinity();
  friend constexpr bool operator==(ProposedSize, ProposedSize) = default;
};

} // namespace platform::toolkit
