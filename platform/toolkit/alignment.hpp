#pragma once

#include <cstdint>
#include <string>

namespace platform::toolkit {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
  static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
  static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
  static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
  static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
  static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }

  friend constexpr bool operator==(Alignment, Alignment) = default;
};

std::string name(HorizontalAlignment a);
std::string name(VerticalAlignment a);
// "center", "leading", "topLeading", …
std::string name(Alignment a);

enum class TextAlignment { leading, center, trailing };
std::string name(TextAlignment a);

// A set of rectangle edges, for padding.
class EdgeSet {
public:
  enum Edge : std::uint8_t { top = 1, leading = 2, bottom = 4, trailing = 8 };

  constexpr EdgeSet() = default;
  constexpr EdgeSet(Edge e) : bits_(e) {} // NOLINT(google-explicit-constructor): reads like the toolkit's .top
  static constexpr EdgeSet horizontal() { return EdgeSet(leading | trailing); }
  static constexpr EdgeSet vertical() { return EdgeSet(top | bottom); }
  static constexpr EdgeSet all() { return EdgeSet(top | leading | bottom | trailing); }

  constexpr bool contains(Edge e) const { return (bits_ & e) != 0; }
  constexpr std::uint8_t bits() const { return bits_; }
  friend constexpr bool operator==(EdgeSet, EdgeSet) = default;

private:
  constexpr explicit EdgeSet(int bits) : bits_(static_cast<std::uint8_t>(bits)) {}
  std::uint8_t bits_ = 0;
};

// "horizontal", "vertical", "all", "top", …; other sets join edge names with "+".
std::string name(EdgeSet edges);

} // namespace platform::toolkit
