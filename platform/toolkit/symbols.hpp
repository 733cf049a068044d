#pragma once

#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"

#include <string_view>

// The symbol images the views and the system's screens use ("clock",
// "clock.fill", "chevron.right"; the lock screen's "flashlight.off.fill" and
// "camera.fill"),
// drawn as our own vector shapes and sized from the font so they sit on a text
// line like glyphs. No symbol font is needed.
namespace platform::toolkit {

bool isKnownSymbol(std::string_view name);
// The symbol's box at this font; an unknown name gets a box the size of a capital letter.
Size symbolSize(std::string_view name, Font font);
// Draws the symbol into `box` (normally of symbolSize) in `color`.
void drawSymbol(Canvas& canvas, std::string_view name, Font font, Rect box, Color color);

} // namespace platform::toolkit
