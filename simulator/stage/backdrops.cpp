// What the phone's screen shows behind the activity, drawn by the tool: the
// plain grey, two wallpapers, the Home Screen of plain app-icon shapes, a
// light app. A backdrop is one picture of the whole screen; a bare picture
// shows the part of it it covers, so in context it lies on the screen's own
// backdrop without a seam. None of it is the platform's artwork, and no
// figure of it is published: it is there to judge the activity against.
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/geometry.hpp"
#include "simulator/device/device.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace simulator::detail {

namespace ui = platform::toolkit;
using ui::Color;
using ui::Path;
using ui::Point;
using ui::Rect;
using ui::Size;

namespace {

// A wallpaper: a base colour and soft blobs of colour over it, as the
// system's abstract wallpapers are made.
struct Blob {
  double x, y, rx, ry; // as shares of the screen's width and height
  Color color;
};

void wallpaper(Stage& screen, Color base, const std::array<Blob, 4>& blobs) {
  const Size size = screen.size;
  screen.items.push_back(stage::Fill{Path::rect(Rect{{0, 0}, size}), base});
  for (const Blob& b : blobs) {
    // Each blob as rings of falling opacity: a soft edge without a gradient fill.
    constexpr int rings = 12;
    for (int i = 0; i < rings; ++i) {
      const double k = 1 - static_cast<double>(i) / rings;
      const double rx = b.rx * size.width * k, ry = b.ry * size.height * k;
      screen.items.push_back(
          stage::Fill{Path::ellipse(Rect{{b.x * size.width - rx, b.y * size.height - ry}, {2 * rx, 2 * ry}}),
                      b.color.opacity(1.0 / rings)});
    }
  }
}

void lightWallpaper(Stage& screen) {
  wallpaper(screen, Color::sRGB(0.91, 0.90, 0.95),
            {Blob{0.15, 0.12, 0.9, 0.35, Color::sRGB(1.0, 0.80, 0.70)},
             Blob{0.95, 0.40, 0.8, 0.40, Color::sRGB(0.70, 0.82, 1.0)},
             Blob{0.20, 0.80, 0.9, 0.35, Color::sRGB(0.86, 0.76, 1.0)},
             Blob{0.80, 0.95, 0.6, 0.25, Color::sRGB(1.0, 0.92, 0.75)}});
}

void darkWallpaper(Stage& screen) {
  wallpaper(screen, Color::sRGB(0.07, 0.08, 0.12),
            {Blob{0.10, 0.15, 0.9, 0.35, Color::sRGB(0.20, 0.18, 0.45)},
             Blob{0.95, 0.45, 0.8, 0.40, Color::sRGB(0.05, 0.30, 0.40)},
             Blob{0.25, 0.85, 0.9, 0.35, Color::sRGB(0.35, 0.12, 0.35)},
             Blob{0.85, 0.05, 0.5, 0.20, Color::sRGB(0.10, 0.20, 0.45)}});
}

// Muted, distinct colours for the icons: no app's, and none the offer's blue.
constexpr std::array<Color, 8> iconColors{Color::sRGB(0.95, 0.55, 0.30), Color::sRGB(0.35, 0.75, 0.45),
                                          Color::sRGB(0.90, 0.35, 0.40), Color::sRGB(0.95, 0.80, 0.30),
                                          Color::sRGB(0.55, 0.45, 0.85), Color::sRGB(0.30, 0.70, 0.80),
                                          Color::sRGB(0.85, 0.85, 0.88), Color::sRGB(0.45, 0.47, 0.52)};

// The Home Screen over the dark wallpaper: rows of icons with a label's bar
// under each, below the status bar, and the dock at the bottom. Icons and
// their spacing are a model read from the platform's screenshots: 60-pt
// icons (76 pt on an iPad) with continuous corners of 22 % of their side.
void homeScreen(Stage& screen, const DeviceProfile& d) {
  darkWallpaper(screen);
  const bool iPad = d.kind == DeviceProfile::Kind::iPad;
  const double icon = iPad ? 76 : 60, corner = icon * 0.225;
  const double side = iPad ? 60 : 26, top = iPad ? 56 : 72;
  const int columns = iPad ? std::max(1, static_cast<int>((screen.size.width - 2 * side) / (icon + 54))) : 4;
  const double gap = columns > 1 ? (screen.size.width - 2 * side - columns * icon) / (columns - 1) : 0;
  const double pitch = icon + (iPad ? 44 : 30);
  const double dockHeight = icon + 28, dockBottom = 8;
  const double dockTop = screen.size.height - dockBottom - dockHeight;
  std::size_t row = 0;
  for (double y = top; y + pitch < dockTop; y += pitch, ++row) {
    for (int c = 0; c < columns; ++c) {
      const double x = side + c * (icon + gap);
      // Each row starts three colours on, so no column is of one colour.
      const std::size_t colour = row * 3 + static_cast<std::size_t>(c);
      screen.items.push_back(stage::Fill{Path::roundedRect(Rect{{x, y}, {icon, icon}}, corner, true),
                                         iconColors[colour % iconColors.size()]});
      const double label = icon * 0.7;
      screen.items.push_back(stage::Fill{Path::capsule(Rect{{x + (icon - label) / 2, y + icon + 7}, {label, 5}}, true),
                                         Color::white().opacity(0.55)});
    }
  }
  const double dockSide = iPad ? screen.size.width / 4 : 10;
  screen.items.push_back(stage::Fill{
      Path::roundedRect(Rect{{dockSide, dockTop}, {screen.size.width - 2 * dockSide, dockHeight}}, 30, true),
      Color::white().opacity(0.18)});
  const int docked = 4;
  const double dockGap = (screen.size.width - 2 * dockSide - docked * icon) / (docked + 1);
  for (int c = 0; c < docked; ++c) {
    const double x = dockSide + dockGap + c * (icon + dockGap);
    screen.items.push_back(stage::Fill{Path::roundedRect(Rect{{x, dockTop + 14}, {icon, icon}}, corner, true),
                                       iconColors[(static_cast<std::size_t>(c) * 5 + 1) % iconColors.size()]});
  }
}

// A light app: the grouped background, a large title and a list of rows,
// each a grey bar where its text would be.
void lightApp(Stage& screen, const DeviceProfile& d) {
  const double w = screen.size.width;
  screen.items.push_back(stage::Fill{Path::rect(Rect{{0, 0}, screen.size}), Color::sRGB(0.95, 0.95, 0.97)});
  const double side = d.kind == DeviceProfile::Kind::iPad ? 40 : 16;
  const Color text = Color::sRGB(0.10, 0.10, 0.11), secondary = Color::sRGB(0.78, 0.78, 0.80);
  // The large title.
  screen.items.push_back(stage::Fill{Path::roundedRect(Rect{{side + 4, 104}, {w * 0.42, 26}}, 6, true), text});
  // A search field under it.
  screen.items.push_back(
      stage::Fill{Path::roundedRect(Rect{{side, 146}, {w - 2 * side, 36}}, 10, true), Color::sRGB(0.89, 0.89, 0.91)});
  double y = 204;
  constexpr double row = 48;
  while (y + 4 * row < screen.size.height - 40) {
    const Rect group{{side, y}, {w - 2 * side, 4 * row}};
    screen.items.push_back(stage::Fill{Path::roundedRect(group, 12, true), Color::white()});
    for (int r = 0; r < 4; ++r) {
      const double cy = y + r * row + row / 2;
      screen.items.push_back(
          stage::Fill{Path::roundedRect(Rect{{side + 16, cy - 5}, {w * (0.35 + 0.1 * (r % 3)), 10}}, 5, true),
                      r == 0 ? text.opacity(0.8) : text.opacity(0.55)});
      if (r < 3)
        screen.items.push_back(
            stage::Fill{Path::rect(Rect{{side + 16, y + (r + 1) * row}, {w - 2 * side - 16, 0.5}}), secondary});
    }
    y += 4 * row + 36;
  }
}

std::shared_ptr<const Stage> screenOf(Backdrop backdrop, const DeviceProfile& d, Size size, bool unlocked) {
  auto screen = std::make_shared<Stage>();
  screen->size = size;
  switch (backdrop) {
  case Backdrop::plain: screen->items.push_back(stage::Fill{Path::rect(Rect{{0, 0}, size}), detail::backdrop}); break;
  case Backdrop::lightWallpaper: lightWallpaper(*screen); break;
  case Backdrop::darkWallpaper: darkWallpaper(*screen); break;
  case Backdrop::homeScreen: unlocked ? homeScreen(*screen, d) : darkWallpaper(*screen); break;
  case Backdrop::lightApp: unlocked ? lightApp(*screen, d) : lightWallpaper(*screen); break;
  }
  return screen;
}

} // namespace

void drawBackdrop(Stage& stage, Rect area, Point screenOrigin, const StageSettings& settings, bool unlocked,
                  std::optional<Size> screenSize) {
  // The plain grey is one fill, as it always was, so pictures on it are
  // the same to the byte.
  if (settings.backdrop == Backdrop::plain) {
    stage.items.push_back(stage::Fill{Path::rect(area), backdrop});
    return;
  }
  const Size size = screenSize.value_or(settings.device.screen);
  const Rect part{{area.minX() - screenOrigin.x, area.minY() - screenOrigin.y}, area.size};
  // Built in place: GCC 12 takes a moved variant's other members for unread memory.
  stage.items.emplace_back(
      std::in_place_type<stage::Nested>,
      stage::Nested{screenOrigin, 1, screenOf(settings.backdrop, settings.device, size, unlocked), part});
}

} // namespace simulator::detail
