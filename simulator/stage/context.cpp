// A picture in its place on the device: what surrounds a presentation on the
// screen, so a designer judges it where it is seen. The bare picture is drawn
// unchanged inside, at whole points, so its pixels are the bare file's.
#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include "platform/toolkit/text.hpp"

#include <array>
#include <cmath>
#include <ctime>

namespace simulator {

namespace ui = platform::toolkit;
using namespace detail;
using ui::Color;
using ui::Path;
using ui::Point;
using ui::Rect;
using ui::Size;

namespace {

// The device around the screen: a dark bezel with rounded corners.
constexpr double bezel = 14;
constexpr double bezelCornerRadius = 48;
constexpr Color bezelColor = Color::sRGB(0.05, 0.05, 0.06);
// The lock screen: the date above the clock, both near the top, and the
// activity's card above the flashlight and camera buttons at the bottom.
constexpr double dateTop = 62, dateHeight = 26, clockHeight = 100;
constexpr double cardBottomSpace = 110;
// A status bar without an island is this tall (an SE's); with one, its items
// sit either side of the island, centred on it.
constexpr double plainStatusBarHeight = 20;
constexpr Color statusColor = Color::white();

std::tm utc(platform::system::Date at) {
  const auto seconds = static_cast<std::time_t>(std::floor(at.timeIntervalSince1970()));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

std::string clockText(platform::system::Date at) {
  const std::tm t = utc(at);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d:%02d", t.tm_hour, t.tm_min);
  return buf;
}

std::string dateText(platform::system::Date at) {
  static constexpr std::array<const char*, 7> days{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
  static constexpr std::array<const char*, 12> months{"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};
  const std::tm t = utc(at);
  return std::string(days[static_cast<std::size_t>(t.tm_wday)]) + " " + std::to_string(t.tm_mday) + " " +
         months[static_cast<std::size_t>(t.tm_mon)];
}

// A line of the system's text, centred in `slot`.
void text(Stage& stage, const std::string& string, ui::Font font, Color color, Rect slot,
          const StageSettings& settings) {
  const ui::View view = ui::Text(string).font(font).foregroundColor(color);
  Stage unreported;
  stage.items.push_back(
      stage::Content{place(view, ui::ProposedSize{slot.size.width, slot.size.height}, slot, ui::Alignment::center(),
                           slot, Where{Presentation::lockScreen, "screen"}, settings, unreported),
                     std::nullopt,
                     {}});
}

// The time on the left, the signal and the battery on the right, each
// centred in the room beside the island (or the screen's halves without
// one). An island grown too wide for them hides them, as the system does.
constexpr double statusTimeRoom = 60, statusIndicatorsRoom = 64;
void statusBar(Stage& stage, Rect screen, double centreY, double islandHalfWidth, const StageSettings& settings) {
  const double mid = screen.minX() + screen.size.width / 2;
  const double leftWidth = mid - islandHalfWidth - screen.minX();
  const double height = 22;
  if (leftWidth >= statusTimeRoom)
    text(stage, clockText(settings.instant), ui::Font::system(17, ui::FontWeight::semibold), statusColor,
         Rect{{screen.minX(), centreY - height / 2}, {leftWidth, height}}, settings);
  // Signal bars and a battery, in the right half's room.
  const double rightX = mid + islandHalfWidth;
  const double rightWidth = screen.maxX() - rightX;
  if (rightWidth < statusIndicatorsRoom) return;
  const double signalWidth = 18, gap = 7, batteryWidth = 27, batteryHeight = 13;
  double x = rightX + (rightWidth - (signalWidth + gap + batteryWidth)) / 2;
  for (int bar = 0; bar < 4; ++bar) {
    const double h = 4 + 2.7 * bar;
    stage.items.push_back(
        stage::Fill{Path::roundedRect(Rect{{x + bar * 4.8, centreY + 6 - h}, {3, h}}, 1, false), statusColor});
  }
  x += signalWidth + gap;
  const Rect battery{{x, centreY - batteryHeight / 2}, {batteryWidth - 2, batteryHeight}};
  stage.items.push_back(stage::Stroke{Path::roundedRect(battery, 4, true), statusColor.opacity(0.4), 1});
  stage.items.push_back(stage::Fill{Path::roundedRect(Rect{{battery.minX() + 2, battery.minY() + 2},
                                                           {(battery.size.width - 4) * 0.8, battery.size.height - 4}},
                                                      2.5, true),
                                    statusColor});
  stage.items.push_back(stage::Fill{Path::roundedRect(Rect{{battery.maxX() + 1, centreY - 2}, {1.5, 4}}, 0.75, false),
                                    statusColor.opacity(0.4)});
}

Color dimmed(Color c) { return ui::blended(c, alwaysOnDimming, ui::BlendMode::multiply); }

} // namespace

namespace {

void fillScreen(ContextFrame& frame, bool dim) {
  frame.stage.items.push_back(stage::Fill{Path::rect(frame.screen), dim ? dimmed(backdrop) : backdrop});
}

void place(ContextFrame& frame, Point at) { frame.stage.items.push_back(stage::Nested{at, 1, frame.bare}); }

void lockScreenWith(ContextFrame& frame, bool dim) {
  const Rect& screen = frame.screen;
  fillScreen(frame, dim);
  const Color ink = dim ? dimmed(Color::white()) : Color::white();
  text(frame.stage, dateText(frame.settings.instant), ui::Font::system(20, ui::FontWeight::semibold), ink.opacity(0.9),
       Rect{{screen.minX(), screen.minY() + dateTop}, {screen.size.width, dateHeight}}, frame.settings);
  text(frame.stage, clockText(frame.settings.instant), ui::Font::system(88, ui::FontWeight::bold), ink,
       Rect{{screen.minX(), screen.minY() + dateTop + dateHeight}, {screen.size.width, clockHeight}}, frame.settings);
  place(frame, Point{screen.minX(), screen.maxY() - cardBottomSpace - frame.bare->size.height});
}

} // namespace

void plainContext(ContextFrame& frame) {
  fillScreen(frame, false);
  place(frame, frame.screen.origin);
}

void lockScreenContext(ContextFrame& frame) { lockScreenWith(frame, false); }

void alwaysOnContext(ContextFrame& frame) { lockScreenWith(frame, true); }

void bannerContext(ContextFrame& frame) {
  const Rect& screen = frame.screen;
  fillScreen(frame, false);
  statusBar(frame.stage, Rect{screen.origin, {screen.size.width, plainStatusBarHeight}},
            screen.minY() + plainStatusBarHeight / 2, 0, frame.settings);
  place(frame, Point{screen.minX(), screen.minY() + plainStatusBarHeight});
}

void compactContext(ContextFrame& frame) {
  const DeviceProfile& d = frame.settings.device;
  const std::optional<Rect> island = frame.bare->island;
  fillScreen(frame, false);
  place(frame, frame.screen.origin);
  // Beside the compact island, over the wallpaper.
  const double half = island ? island->size.width / 2 : d.camera.width / 2 + d.compactSide;
  statusBar(frame.stage, frame.screen, frame.screen.minY() + d.islandTop + d.compactHeight / 2, half, frame.settings);
}

Stage contextStage(const PictureInfo& picture, std::shared_ptr<const Stage> bare, const StageSettings& settings) {
  const Size screenSize = picture.screen == Screen::watch       ? bare->size
                          : picture.screen == Screen::landscape ? standbyScreen(settings.device)
                                                                : settings.device.screen;
  Stage stage;
  stage.size = Size{screenSize.width + 2 * bezel, screenSize.height + 2 * bezel};
  stage.items.push_back(stage::Fill{Path::roundedRect(Rect{{0, 0}, stage.size}, bezelCornerRadius, true), bezelColor});
  ContextFrame frame{stage, Rect{{bezel, bezel}, screenSize}, std::move(bare), settings};
  picture.context(frame);
  return stage;
}

} // namespace simulator
