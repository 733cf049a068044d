#include "platform/toolkit/symbols.hpp"

// Placeholder metrics until the vector symbols land.
namespace platform::toolkit {

bool isKnownSymbol(std::string_view name) {
  return name == "clock" || name == "clock.fill" || name == "chevron.right";
}

Size symbolSize(std::string_view name, Font font) {
  if (name == "chevron.right") return {font.size * 0.6, font.size * 0.9};
  return {font.size * 1.05, font.size * 1.05};
}

void drawSymbol(Canvas&, std::string_view, Font, Rect, Color) {}

} // namespace platform::toolkit
