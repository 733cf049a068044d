// The places beyond the phone that show an iPhone's activity: the menu bar
// of a paired Mac and CarPlay's Home Screen (rules menuBar.layout,
// carPlay.layout, carPlay.sizes). The platform publishes no layout or
// figure for either, so all that surrounds the activity here is a model,
// read from the platform's pictures of those places and said so in the
// pictures' titles; the views themselves are the compact presentation's,
// laid out as everywhere else.
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace simulator {

namespace ui = platform::toolkit;
using namespace detail;
using ui::Color;
using ui::Path;
using ui::Point;
using ui::ProposedSize;
using ui::Rect;
using ui::Size;

namespace {

// The menu bar: 24 points tall, translucent over the desktop; the
// activity's capsule 22 points tall inside it, left of the status items.
constexpr double menuBarHeight = 24, capsuleHeight = 22, capsuleEnd = 8, capsuleGap = 6;
constexpr double statusItemsWidth = 164, rightMargin = 12;
// The desktop below it, dark or light as the Mac's appearance.
constexpr Color darkDesktop = Color::sRGB(0.12, 0.14, 0.22), lightDesktop = Color::sRGB(0.72, 0.78, 0.88);
Color desktopOf(const StageSettings& settings) {
  return settings.appearance == Appearance::light ? lightDesktop : darkDesktop;
}
Color menuBarOf(const StageSettings& settings) {
  return settings.appearance == Appearance::light ? Color::white().opacity(0.7) : Color::black().opacity(0.35);
}
Color menuInkOf(const StageSettings& settings) {
  return settings.appearance == Appearance::light ? Color::sRGB(0.1, 0.1, 0.1) : Color::white();
}

// The system's own text in a slot: no finding is the activity's.
void systemText(Stage& stage, const std::string& text, ui::Font font, Color color, Rect slot, ui::Alignment align,
                const StageSettings& settings, Presentation as) {
  const ui::View view = ui::Text(text).font(font).foregroundColor(color).lineLimit(1);
  Stage unreported;
  stage.items.push_back(stage::Content{place(view, ProposedSize{slot.size.width, slot.size.height}, slot, align, slot,
                                             Where{as, std::string(label(as))}, settings, unreported),
                                       std::nullopt,
                                       {}});
}

// The menu bar's status items at the trailing end: Wi-Fi, the battery and
// the date and time, as plain marks and text.
void statusItems(Stage& stage, Rect bar, const StageSettings& settings, const Mirror& mirror) {
  const Color ink = menuInkOf(settings);
  const double midY = bar.midY();
  const Rect clock = mirror(Rect{{bar.maxX() - rightMargin - 92, bar.minY()}, {92, bar.size.height}});
  systemText(stage, clockText(settings.instant), ui::Font::system(13, ui::FontWeight::regular), ink, clock,
             mirror(ui::Alignment::trailing()), settings, Presentation::menuBar);
  const Rect battery = mirror(Rect{{bar.maxX() - rightMargin - 92 - 32, midY - 5.5}, {24, 11}});
  stage.items.push_back(stage::Stroke{Path::roundedRect(battery, 3, true), ink.opacity(0.5), 1});
  stage.items.push_back(stage::Fill{
      Path::roundedRect(Rect{{battery.minX() + 2, battery.minY() + 2}, {(battery.size.width - 4) * 0.8, 7}}, 1.5, true),
      ink});
  // Wi-Fi: a fan of two arcs over a dot.
  const Rect wifi = mirror(Rect{{bar.maxX() - rightMargin - 92 - 32 - 26, midY - 6}, {16, 12}});
  const Point apex{wifi.midX(), wifi.maxY() - 1};
  for (const double r : {5.0, 9.0}) {
    Path band;
    band.moveTo(Point{apex.x - r * 0.72, apex.y - r * 0.69})
        .cubicTo(Point{apex.x - r * 0.35, apex.y - r * 1.02}, Point{apex.x + r * 0.35, apex.y - r * 1.02},
                 Point{apex.x + r * 0.72, apex.y - r * 0.69});
    stage.items.push_back(stage::Stroke{band, ink, 1.6});
  }
  stage.items.push_back(stage::Fill{Path::ellipse(Rect{{apex.x - 1.4, apex.y - 2.8}, {2.8, 2.8}}), ink});
}

} // namespace

// A paired Mac shows the iPhone's activity in its menu bar: the compact
// leading and trailing views in a black capsule, as the island holds them.
Stage menuBarStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const Where leadingWhere{Presentation::menuBar, "menu bar (leading)"};
  const Where trailingWhere{Presentation::menuBar, "menu bar (trailing)"};
  Stage stage;
  stage.size = menuBarPictureSize;
  const Rect whole{origin, stage.size};
  const Mirror mirror(whole, settings);
  stage.items.push_back(stage::Fill{Path::rect(whole), desktopOf(settings)});
  const Rect bar{origin, {stage.size.width, menuBarHeight}};
  stage.items.push_back(stage::Fill{Path::rect(bar), menuBarOf(settings)});
  statusItems(stage, bar, settings, mirror);

  const auto options = layoutOptions(settings);
  const ProposedSize ideal{std::nullopt, capsuleHeight};
  const double leadingIdeal = ui::sizeThatFits(views.island.compactLeading, ideal, options).width;
  const double trailingIdeal = ui::sizeThatFits(views.island.compactTrailing, ideal, options).width;
  // The capsule takes both at their ideal widths, as long as the room left
  // of the status items allows; what is wider shrinks and is cut there.
  const double room = stage.size.width - rightMargin - statusItemsWidth - capsuleEnd - 2 * capsuleEnd - capsuleGap;
  const double leadingWidth = std::min(leadingIdeal, room / 2), trailingWidth = std::min(trailingIdeal, room / 2);
  const double width = 2 * capsuleEnd + leadingWidth + capsuleGap + trailingWidth;
  const Rect capsule = mirror(
      Rect{{bar.maxX() - rightMargin - statusItemsWidth - width, bar.minY() + (menuBarHeight - capsuleHeight) / 2},
           {width, capsuleHeight}});
  const Path shape = Path::capsule(capsule, true);
  stage.items.push_back(stage::Fill{shape, Color::black()});
  stage.island = capsule;
  auto side = [&](const ui::View& view, double idealWidth, double w, bool leading, const Where& where) {
    const Rect area = mirror(
        Rect{{leading ? mirror(capsule).minX() + capsuleEnd : mirror(capsule).maxX() - capsuleEnd - w, capsule.minY()},
             {w, capsuleHeight}});
    const ProposedSize proposal{idealWidth > w + rules::layoutTolerance ? std::optional(w) : std::nullopt,
                                capsuleHeight};
    stage.items.push_back(stage::Content{place(view, proposal, area,
                                               mirror(leading ? ui::Alignment::leading() : ui::Alignment::trailing()),
                                               area, where, settings, stage),
                                         Presentation::menuBar,
                                         {shape, Path::rect(area)}});
  };
  side(views.island.compactLeading, leadingIdeal, leadingWidth, true, leadingWhere);
  side(views.island.compactTrailing, trailingIdeal, trailingWidth, false, trailingWhere);
  markWhole(stage, "menuBar.layout", "model: menu bar layout",
            "menu bar: how a Mac lays the activity out in its menu bar is the model's; nothing is published");
  return stage;
}

namespace {

// CarPlay's screen: its dock at the leading edge, the Home Screen beside it.
constexpr double dockWidth = 76, dockIcon = 52;
constexpr Size carPlatter{230, 86};
constexpr double carMargin = 14, carIcon = 72, carCorner = 18;
constexpr Color carBlack = Color::sRGB(0.04, 0.04, 0.05);
constexpr Color carDock = Color::sRGB(0.11, 0.11, 0.12);
constexpr Color carPlatterColor = Color::sRGB(0.15, 0.15, 0.16);
constexpr Color carSecondaryText = Color::sRGB(0.62, 0.62, 0.64);
// Icons as plain shapes, in muted colours no app owns.
constexpr std::array<Color, 6> carIconColors{Color::sRGB(0.30, 0.72, 0.45), Color::sRGB(0.95, 0.45, 0.35),
                                             Color::sRGB(0.35, 0.60, 0.90), Color::sRGB(0.95, 0.78, 0.30),
                                             Color::sRGB(0.60, 0.45, 0.85), Color::sRGB(0.55, 0.56, 0.60)};

} // namespace

// CarPlay shows the activity on its Home Screen with the compact
// presentation, as the small family's default platter the watch shows too.
Stage carPlayStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  Stage stage;
  stage.size = carPlayScreen;
  const Rect screen{origin, stage.size};
  const Mirror mirror(screen, settings);
  stage.items.push_back(stage::Fill{Path::rect(screen), carBlack});
  const Rect dock = mirror(Rect{origin, {dockWidth, stage.size.height}});
  stage.items.push_back(stage::Fill{Path::rect(dock), carDock});
  systemText(stage, clockText(settings.instant), ui::Font::system(15, ui::FontWeight::semibold), Color::white(),
             Rect{{dock.minX(), dock.minY() + 10}, {dock.size.width, 20}}, ui::Alignment::center(), settings,
             Presentation::carPlay);
  for (int i = 0; i < 3; ++i) {
    const Rect icon{{dock.midX() - dockIcon / 2, dock.minY() + 48 + i * (dockIcon + 14)}, {dockIcon, dockIcon}};
    stage.items.push_back(stage::Fill{Path::roundedRect(icon, dockIcon * 0.225, true), carIconColors[i]});
  }

  const Rect home = mirror(Rect{{origin.x + dockWidth, origin.y}, {stage.size.width - dockWidth, stage.size.height}});
  const Rect platter = mirror(Rect{{mirror(home).minX() + carMargin, home.minY() + carMargin}, carPlatter});
  const Path shape = Path::roundedRect(platter, carCorner, true);
  stage.items.emplace_back(std::in_place_type<stage::Fill>, stage::Fill{shape, carPlatterColor});
  platterContent(stage, views, settings, platter, shape, PlatterStyle{12, 17, 4, carSecondaryText},
                 Presentation::carPlay, "CarPlay (platter", mirror);

  // The rest of the Home Screen: rows of app icons beside and below it, in
  // columns spread evenly across it.
  const Rect ltrHome = mirror(home);
  const int columns = static_cast<int>((ltrHome.size.width - 2 * carMargin + 20) / (carIcon + 20));
  const double pitch = columns > 1 ? (ltrHome.size.width - 2 * carMargin - carIcon) / (columns - 1) : 0;
  std::size_t colour = 0;
  for (double y = home.minY() + carMargin; y + carIcon + 24 < home.maxY(); y += carIcon + 34) {
    const bool besidePlatter = y < home.minY() + carMargin + carPlatter.height;
    for (int c = 0; c < columns; ++c) {
      const double x = ltrHome.minX() + carMargin + c * pitch;
      if (besidePlatter && x < ltrHome.minX() + carMargin + carPlatter.width + carMargin) continue;
      const Rect icon = mirror(Rect{{x, y}, {carIcon, carIcon}});
      stage.items.push_back(
          stage::Fill{Path::roundedRect(icon, carIcon * 0.225, true), carIconColors[colour++ % carIconColors.size()]});
      stage.items.push_back(stage::Fill{Path::capsule(Rect{{icon.midX() - 22, icon.maxY() + 8}, {44, 5}}, true),
                                        Color::white().opacity(0.45)});
    }
  }
  markWhole(stage, "carPlay.sizes", "model: CarPlay layout",
            "CarPlay: the screen, the dock and the platter's size and place are the model's; the compact views "
            "are the documentation's",
            true);
  return stage;
}

// The Mac's display: the desktop, the menu bar across its top with the
// Apple menu and an app's menus at the leading end, and the activity's part
// of it at the trailing end, where the status items are.
void macContext(ContextFrame& frame) {
  const StageSettings& settings = frame.settings;
  Stage& stage = frame.stage;
  const Rect& screen = frame.screen;
  const Mirror mirror(screen, settings);
  stage.items.push_back(stage::Fill{Path::rect(screen), desktopOf(settings)});
  const Rect bar{screen.origin, {screen.size.width, menuBarHeight}};
  stage.items.push_back(stage::Fill{Path::rect(bar), menuBarOf(settings)});
  const Color ink = menuInkOf(settings);
  // The Apple menu and the menus' titles as bars where their text would be.
  stage.items.push_back(
      stage::Fill{Path::roundedRect(mirror(Rect{{bar.minX() + 18, bar.midY() - 6}, {12, 12}}), 3, true), ink});
  double x = bar.minX() + 46;
  for (const double w : {44.0, 30.0, 30.0, 36.0, 50.0, 34.0}) {
    stage.items.push_back(stage::Fill{Path::roundedRect(mirror(Rect{{x, bar.midY() - 4}, {w, 8}}), 4, true),
                                      ink.opacity(x < 60 ? 0.9 : 0.6)});
    x += w + 18;
  }
  const Point at = mirror(Rect{{screen.maxX() - frame.bare->size.width, screen.minY()}, frame.bare->size}).origin;
  stage.items.push_back(stage::Nested{at, 1, frame.bare});
}

void carContext(ContextFrame& frame) { frame.stage.items.push_back(stage::Nested{frame.screen.origin, 1, frame.bare}); }

} // namespace simulator
