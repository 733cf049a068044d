// A picture in its place on the device: what surrounds a presentation on the
// screen, so a designer judges it where it is seen. The bare picture is drawn
// unchanged inside, at whole points, so its pixels are the bare file's.
#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include "platform/system/date.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/image.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/presentation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace simulator {

namespace ui = platform::toolkit;
using namespace detail;
using ui::Color;
using ui::Path;
using ui::Point;
using ui::Rect;
using ui::Size;

namespace {

// The device around the screen: a dark body with rounded corners, its
// bezel even on every side but where a Home button sits below the screen
// (the bezel above matches it, for the camera and the earpiece).
constexpr double bezel = 14;
constexpr double homeButtonBezel = 64, homeButtonDiameter = 50;
// The body's corners follow the display's, a bezel further out; a square
// display (the SE's) sits in a body of this radius.
constexpr double squareBodyCornerRadius = 36;
// A Mac's display and a car's screen, rounded a little (a model: they only
// frame the picture).
constexpr double macDisplayCorners = 10, carDisplayCorners = 12;
constexpr Color bezelColor = Color::sRGB(0.05, 0.05, 0.06);
// The lock screen: the date above the clock, both near the top, and the
// activity's card above the flashlight and camera buttons at the bottom.
constexpr double dateTop = 62, dateHeight = 26, clockHeight = 100;
// The lock screen's two buttons, and the home indicator below them (a model
// read from the devices' screenshots).
constexpr double quickButtonDiameter = 50, quickButtonInset = 46, quickButtonBottom = 40;
constexpr double quickButtonSymbolSize = 20;
constexpr double homeIndicatorWidth = 134, homeIndicatorHeight = 5, homeIndicatorBottom = 8;
constexpr double iPadHomeIndicatorWidth = 315;
// A status bar without an island is this tall (an SE's, an iPad's); with
// one, its items sit either side of the island, centred on it.
constexpr Color statusColor = Color::white();
// Over a light backdrop the system sets its own texts and indicators dark,
// as it keeps them legible over any wallpaper (a model of its choice).
constexpr Color darkStatusColor = Color::sRGB(0.11, 0.11, 0.12);
bool lightBehind(const StageSettings& settings) {
  return settings.backdrop == Backdrop::lightWallpaper || settings.backdrop == Backdrop::lightApp;
}
Color systemInk(const StageSettings& settings) { return lightBehind(settings) ? darkStatusColor : statusColor; }

std::tm utc(platform::system::Date at) {
  const auto seconds = static_cast<std::time_t>(std::floor(at.timeIntervalSince1970()));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

constexpr std::array<const char*, 7> days{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> months{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};

std::string dateText(platform::system::Date at) {
  const std::tm t = utc(at);
  return std::string(days[static_cast<std::size_t>(t.tm_wday)]) + " " + std::to_string(t.tm_mday) + " " +
         months[static_cast<std::size_t>(t.tm_mon)];
}

// "Wed 16 Dec", as an iPad's status bar writes the date beside the time.
std::string shortDateText(platform::system::Date at) {
  const std::tm t = utc(at);
  return std::string(days[static_cast<std::size_t>(t.tm_wday)]).substr(0, 3) + " " + std::to_string(t.tm_mday) + " " +
         std::string(months[static_cast<std::size_t>(t.tm_mon)]).substr(0, 3);
}

// A line of the system's text in `slot`, centred unless told otherwise.
void text(Stage& stage, const std::string& string, ui::Font font, Color color, Rect slot, const StageSettings& settings,
          ui::Alignment align = ui::Alignment::center()) {
  const ui::View view = ui::Text(string).font(font).foregroundColor(color);
  Stage unreported;
  stage.items.push_back(stage::Content{place(view, ui::ProposedSize{slot.size.width, slot.size.height}, slot, align,
                                             slot, Where{Presentation::lockScreen, "screen"}, settings, unreported),
                                       std::nullopt,
                                       {}});
}

Mirror mirrorOf(const ContextFrame& frame) { return Mirror(frame.screen, frame.settings); }

// The indicators, each drawn in the box a status bar gives it.
constexpr double signalWidth = 18, wifiWidth = 16, batteryWidth = 27, indicatorGap = 6;

void signalBars(Stage& stage, Rect box, Color ink) {
  const double bottom = box.midY() + 6;
  for (int bar = 0; bar < 4; ++bar) {
    const double h = 4 + 2.7 * bar;
    stage.items.push_back(
        stage::Fill{Path::roundedRect(Rect{{box.minX() + bar * 4.8, bottom - h}, {3, h}}, 1, false), ink});
  }
}

// A fan of three arcs over a dot, as the Wi-Fi indicator is drawn.
void wifi(Stage& stage, Rect box, Color ink) {
  const Point apex{box.midX(), box.midY() + 5.5};
  for (int arc = 0; arc < 3; ++arc) {
    const double r = 4 + 3.6 * arc;
    Path band;
    band.moveTo(Point{apex.x - r * 0.72, apex.y - r * 0.69})
        .cubicTo(Point{apex.x - r * 0.35, apex.y - r * 1.02}, Point{apex.x + r * 0.35, apex.y - r * 1.02},
                 Point{apex.x + r * 0.72, apex.y - r * 0.69});
    stage.items.push_back(stage::Stroke{band, ink, 2});
  }
  stage.items.push_back(stage::Fill{Path::ellipse(Rect{{apex.x - 1.6, apex.y - 3.2}, {3.2, 3.2}}), ink});
}

void battery(Stage& stage, Rect box, Color ink) {
  const double height = 13;
  const Rect body{{box.minX(), box.midY() - height / 2}, {batteryWidth - 2, height}};
  stage.items.push_back(stage::Stroke{Path::roundedRect(body, 4, true), ink.opacity(0.4), 1});
  stage.items.push_back(stage::Fill{
      Path::roundedRect(Rect{{body.minX() + 2, body.minY() + 2}, {(body.size.width - 4) * 0.8, body.size.height - 4}},
                        2.5, true),
      ink});
  stage.items.push_back(
      stage::Fill{Path::roundedRect(Rect{{body.maxX() + 1, box.midY() - 2}, {1.5, 4}}, 0.75, false), ink.opacity(0.4)});
}

enum class Indicator { signal, wifi, battery };
double widthOf(Indicator i) {
  return i == Indicator::signal ? signalWidth : i == Indicator::wifi ? wifiWidth : batteryWidth;
}
double widthOf(const std::vector<Indicator>& row) {
  double w = 0;
  for (Indicator i : row)
    w += widthOf(i) + (w > 0 ? indicatorGap : 0);
  return w;
}

// A row of indicators from `x` in the left-to-right layout, mirrored as a
// whole (the order of a row stays the system's own) when the interface is.
void indicators(Stage& stage, const std::vector<Indicator>& row, double x, double centreY, const Mirror& mirror,
                Color ink) {
  const Rect whole = mirror(Rect{{x, centreY - 8}, {widthOf(row), 16}});
  double at = whole.minX();
  for (Indicator i : row) {
    const Rect box{{at, whole.minY()}, {widthOf(i), 16}};
    if (i == Indicator::signal) signalBars(stage, box, ink);
    if (i == Indicator::wifi) wifi(stage, box, ink);
    if (i == Indicator::battery) battery(stage, box, ink);
    at += widthOf(i) + indicatorGap;
  }
}

// The status bar as each kind of device lays it out:
// - an island phone: the time centred in the room left of the island, the
//   signal and the battery in the room right of it (an island grown too
//   wide for them hides them, as the system does);
// - a phone with a Home button: the signal and Wi-Fi at the left, the time
//   centred, the battery at the right;
// - an iPad: the time and the date at the leading edge, Wi-Fi and the
//   battery at the trailing edge.
// `time` is false on the lock screen, whose clock tells it.
void statusBar(ContextFrame& frame, double islandHalfWidth, bool time, Color ink) {
  Stage& stage = frame.stage;
  const Rect& screen = frame.screen;
  const DeviceProfile& d = frame.settings.device;
  const Mirror mirror = mirrorOf(frame);
  const ui::Font timeFont = ui::Font::system(17, ui::FontWeight::semibold);
  if (d.kind == DeviceProfile::Kind::iPad) {
    const double centreY = screen.minY() + iPadStatusBarHeight / 2, margin = 20;
    if (time) {
      text(stage, clockText(frame.settings.instant) + "  " + shortDateText(frame.settings.instant),
           ui::Font::system(15, ui::FontWeight::semibold), ink,
           mirror(Rect{{screen.minX() + margin, centreY - 10}, {screen.size.width / 3, 20}}), frame.settings,
           mirror(ui::Alignment::leading()));
    }
    const std::vector<Indicator> row{Indicator::wifi, Indicator::battery};
    indicators(stage, row, screen.maxX() - margin - widthOf(row), centreY, mirror, ink);
    return;
  }
  if (!d.dynamicIsland) {
    const double centreY = screen.minY() + plainStatusBarHeight / 2, margin = 6;
    if (time)
      text(stage, clockText(frame.settings.instant), ui::Font::system(12, ui::FontWeight::semibold), ink,
           Rect{{screen.minX(), centreY - 8}, {screen.size.width, 16}}, frame.settings);
    indicators(stage, {Indicator::signal, Indicator::wifi}, screen.minX() + margin, centreY, mirror, ink);
    indicators(stage, {Indicator::battery}, screen.maxX() - margin - batteryWidth, centreY, mirror, ink);
    return;
  }
  const double centreY = screen.minY() + d.islandTop + d.compactHeight / 2;
  const double mid = screen.midX();
  const double sideRoom = mid - islandHalfWidth - screen.minX();
  constexpr double timeRoom = 60;
  if (time && sideRoom >= timeRoom)
    text(stage, clockText(frame.settings.instant), timeFont, ink,
         mirror(Rect{{screen.minX(), centreY - 11}, {sideRoom, 22}}), frame.settings);
  const std::vector<Indicator> row{Indicator::signal, Indicator::battery};
  const double rowWidth = widthOf(row);
  if (sideRoom < rowWidth + 2 * indicatorGap) return;
  indicators(stage, row, mid + islandHalfWidth + (sideRoom - rowWidth) / 2, centreY, mirror, ink);
}

Color dimmed(Color c) { return ui::blended(c, alwaysOnDimming, ui::BlendMode::multiply); }

// The screen's backdrop: the lock screen's, or the Home Screen's and apps'
// when unlocked; dimmed on the Always-On display.
void fillScreen(ContextFrame& frame, bool dim, bool unlocked = true) {
  if (frame.settings.backdrop == Backdrop::plain) {
    frame.stage.items.push_back(stage::Fill{Path::rect(frame.screen), dim ? dimmed(backdrop) : backdrop});
    return;
  }
  drawBackdrop(frame.stage, frame.screen, frame.screen.origin, frame.settings, unlocked, frame.screen.size);
  if (dim)
    frame.stage.items.push_back(stage::Blend{Path::rect(frame.screen), alwaysOnDimming, ui::BlendMode::multiply});
}

void place(ContextFrame& frame, Point at) { frame.stage.items.push_back(stage::Nested{at, 1, frame.bare}); }

// The idle island on a phone that has one: the camera's pill, black.
void idleIsland(ContextFrame& frame) {
  const DeviceProfile& d = frame.settings.device;
  if (!d.dynamicIsland) return;
  const Rect pill{{frame.screen.midX() - d.camera.width / 2, frame.screen.minY() + d.islandTop}, d.camera};
  frame.stage.items.push_back(stage::Fill{Path::capsule(pill, true), Color::black()});
}

// The flashlight and camera buttons either side of the bottom, and the home
// indicator below them; a phone with a Home button has neither, an iPad
// only the indicator.
void lockScreenControls(ContextFrame& frame, Color ink) {
  const DeviceProfile& d = frame.settings.device;
  const Rect& screen = frame.screen;
  if (d.kind == DeviceProfile::Kind::phone && !d.dynamicIsland) return;
  if (d.kind == DeviceProfile::Kind::phone) {
    const double y = screen.maxY() - quickButtonBottom - quickButtonDiameter;
    // The torch at the left and the camera at the right. Right to left
    // they stay so: a model, as the platform's pictures of the lock screen
    // are all left to right.
    const std::pair<double, const char*> buttons[] = {
        {screen.minX() + quickButtonInset, "flashlight.off.fill"},
        {screen.maxX() - quickButtonInset - quickButtonDiameter, "camera.fill"}};
    for (const auto& [x, symbol] : buttons) {
      const Rect button{{x, y}, {quickButtonDiameter, quickButtonDiameter}};
      frame.stage.items.push_back(stage::Fill{Path::ellipse(button), Color::black().opacity(0.35)});
      const ui::View glyph = ui::Image(symbol)
                                 .font(ui::Font::system(quickButtonSymbolSize, ui::FontWeight::regular))
                                 .foregroundColor(ink.opacity(0.9));
      Stage unreported;
      frame.stage.items.push_back(stage::Content{
          place(glyph, ui::ProposedSize{button.size.width, button.size.height}, button, ui::Alignment::center(), button,
                Where{Presentation::lockScreen, "screen"}, frame.settings, unreported),
          std::nullopt,
          {}});
    }
  }
  const double width = d.kind == DeviceProfile::Kind::iPad ? iPadHomeIndicatorWidth : homeIndicatorWidth;
  frame.stage.items.push_back(stage::Fill{
      Path::capsule(Rect{{screen.midX() - width / 2, screen.maxY() - homeIndicatorBottom - homeIndicatorHeight},
                         {width, homeIndicatorHeight}},
                    true),
      ink});
}

void lockScreenWith(ContextFrame& frame, bool dim) {
  const Rect& screen = frame.screen;
  fillScreen(frame, dim, false);
  const Color ink = dim ? dimmed(systemInk(frame.settings)) : systemInk(frame.settings);
  text(frame.stage, dateText(frame.settings.instant), ui::Font::system(20, ui::FontWeight::semibold), ink.opacity(0.9),
       Rect{{screen.minX(), screen.minY() + dateTop}, {screen.size.width, dateHeight}}, frame.settings);
  text(frame.stage, clockText(frame.settings.instant), ui::Font::system(88, ui::FontWeight::bold), ink,
       Rect{{screen.minX(), screen.minY() + dateTop + dateHeight}, {screen.size.width, clockHeight}}, frame.settings);
  place(frame, Point{screen.minX(), screen.maxY() - cardBottomSpace - frame.bare->size.height});
  statusBar(frame, frame.settings.device.camera.width / 2, false, ink);
  idleIsland(frame);
  lockScreenControls(frame, ink);
}

// The screen's square corners outside the display's rounded ones, in the
// bezel's colour: no picture shows past the display's edge.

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
  statusBar(frame, 0, true, systemInk(frame.settings));
  place(frame, Point{screen.minX(), screen.minY() + statusBarHeight(frame.settings.device)});
}

void compactContext(ContextFrame& frame) {
  const DeviceProfile& d = frame.settings.device;
  const std::optional<Rect> island = frame.bare->island;
  fillScreen(frame, false);
  place(frame, frame.screen.origin);
  // Beside the compact island, over the wallpaper.
  statusBar(frame, island ? island->size.width / 2 : d.camera.width / 2 + d.compactSide, true,
            systemInk(frame.settings));
}

// StandBy lies in landscape: the island's camera at the screen's left edge,
// where turning the phone puts it.
void standbyContext(ContextFrame& frame) {
  plainContext(frame);
  const DeviceProfile& d = frame.settings.device;
  if (!d.dynamicIsland) return;
  const Rect pill{{frame.screen.minX() + d.islandTop, frame.screen.midY() - d.camera.width / 2},
                  {d.camera.height, d.camera.width}};
  frame.stage.items.push_back(stage::Fill{Path::capsule(pill, true), Color::black()});
}

// StandBy's minimal view at the top, over the clock that fills the screen
// below it and leaves the widgets' half free.
void standbyMinimalContext(ContextFrame& frame) {
  standbyContext(frame);
  const Rect& screen = frame.screen;
  const Rect clock{{screen.minX() + screen.size.width / 2, screen.minY() + screen.size.height * 0.25},
                   {screen.size.width / 2, screen.size.height * 0.6}};
  text(frame.stage, clockText(frame.settings.instant), ui::Font::system(96, ui::FontWeight::bold),
       Color::white().opacity(0.85), mirrorOf(frame)(clock), frame.settings);
}

namespace {

// One device: its body, its screen as the picture's context builder lays it
// out with `part` of the bare stage at the screen's top, its display's
// corners and its Home button.
void drawDevice(Stage& stage, const PictureInfo& picture, const std::shared_ptr<const Stage>& bare,
                std::optional<Rect> part, const StageSettings& settings, Rect body, Rect screen, bool homeButton,
                bool landscape) {
  const DeviceProfile& d = settings.device;
  const double corners = picture.screen == Screen::watch ? settings.watch.displayCornerRadius
                         : picture.screen == Screen::mac ? macDisplayCorners
                         : picture.screen == Screen::car ? carDisplayCorners
                                                         : d.displayCornerRadius;
  const double across = screen.minX() - body.minX(), along = screen.minY() - body.minY();
  // At most what keeps the screen's square corners inside the body (a
  // corner of radius r cuts r(1 − 1/√2) into each side), so nothing drawn
  // on the screen shows past it; the display's own corners are cut below.
  const double bodyCorners =
      std::min(corners > 0 ? corners + bezel : squareBodyCornerRadius, std::min(across, along) / (1 - std::sqrt(0.5)));
  stage.items.push_back(stage::Fill{Path::roundedRect(body, bodyCorners, false), bezelColor});
  std::shared_ptr<const Stage> shown = bare;
  if (part) {
    // The arrangement's band, moved to the stage's top.
    auto band = std::make_shared<Stage>();
    band->size = part->size;
    band->items.emplace_back(std::in_place_type<stage::Nested>,
                             stage::Nested{Point{-part->minX(), -part->minY()}, 1, bare, *part});
    shown = std::move(band);
  }
  ContextFrame frame{stage, screen, shown, settings};
  picture.context(frame);
  displayCorners(stage, screen, corners, bezelColor);
  if (homeButton) {
    const Point centre =
        landscape ? Point{screen.maxX() + across / 2, screen.midY()} : Point{screen.midX(), screen.maxY() + along / 2};
    const Rect ring{{centre.x - homeButtonDiameter / 2, centre.y - homeButtonDiameter / 2},
                    {homeButtonDiameter, homeButtonDiameter}};
    stage.items.push_back(stage::Stroke{Path::ellipse(ring), Color::white().opacity(0.25), 2});
  }
}

} // namespace

double detail::statusBarHeight(const DeviceProfile& device) {
  return device.kind == DeviceProfile::Kind::iPad ? iPadStatusBarHeight : plainStatusBarHeight;
}

std::string detail::clockText(platform::system::Date at) {
  const std::tm t = utc(at);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d:%02d", t.tm_hour, t.tm_min);
  return buf;
}

void detail::displayCorners(Stage& stage, Rect screen, double radius, Color outside) {
  if (radius <= 0) return;
  const double handle = radius * (1 - ui::circularHandle);
  struct Corner {
    Point at;
    double dx, dy; // towards the screen's inside
  };
  const Corner corners[] = {{{screen.minX(), screen.minY()}, 1, 1},
                            {{screen.maxX(), screen.minY()}, -1, 1},
                            {{screen.maxX(), screen.maxY()}, -1, -1},
                            {{screen.minX(), screen.maxY()}, 1, -1}};
  for (const Corner& c : corners) {
    Path corner;
    corner.moveTo(c.at)
        .lineTo(Point{c.at.x + c.dx * radius, c.at.y})
        .cubicTo(Point{c.at.x + c.dx * handle, c.at.y}, Point{c.at.x, c.at.y + c.dy * handle},
                 Point{c.at.x, c.at.y + c.dy * radius})
        .close();
    stage.items.push_back(stage::Fill{corner, outside});
  }
}

Stage contextStage(const PictureInfo& picture, std::shared_ptr<const Stage> bare, const StageSettings& settings) {
  const DeviceProfile& d = settings.device;
  const Size screenSize = picture.screen == Screen::watch || picture.screen == Screen::car ? bare->size
                          : picture.screen == Screen::landscape                            ? standbyScreen(d)
                          : picture.screen == Screen::mac                                  ? macDisplay
                                                                                           : d.screen;
  // A Home button's bezel lies below the portrait screen, and beside the
  // landscape one, at the right.
  const bool homeButton = d.kind == DeviceProfile::Kind::phone && !d.dynamicIsland &&
                          (picture.screen == Screen::portrait || picture.screen == Screen::landscape);
  const bool landscape = picture.screen == Screen::landscape;
  const double across = homeButton && landscape ? homeButtonBezel : bezel;
  const double along = homeButton && !landscape ? homeButtonBezel : bezel;
  // A stage of several arrangements is shown on a phone each, side by side.
  std::vector<Rect> bands;
  for (const Stage::Arrangement& a : bare->arrangements)
    bands.push_back(a.band);
  if (bands.empty()) bands.push_back(Rect{{0, 0}, bare->size});
  const double deviceWidth = screenSize.width + 2 * across;
  constexpr double betweenDevices = 24;
  Stage stage;
  stage.size = Size{static_cast<double>(bands.size()) * (deviceWidth + betweenDevices) - betweenDevices,
                    screenSize.height + 2 * along};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const double left = static_cast<double>(i) * (deviceWidth + betweenDevices);
    drawDevice(stage, picture, bare, bands.size() > 1 ? std::optional(bands[i]) : std::nullopt, settings,
               Rect{{left, 0}, {deviceWidth, stage.size.height}}, Rect{{left + across, along}, screenSize}, homeButton,
               landscape);
  }
  return stage;
}

} // namespace simulator
