// The other places the system shows the presentations: StandBy (by day, at
// night, and minimal), the Always-On display, the banner of a device with no
// Dynamic Island, and the watch's Smart Stack. Each is drawn from the views
// one of the five presentations already built, laid out as that presentation
// lays them out; docs/surfaces.md gives each figure and where it comes from.
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/device/island.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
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

// StandBy's screen is black behind whatever is shown.
constexpr Color standbyBlack = Color::black();
// Night Mode: everything in red, by its luminosity.
constexpr Color nightTint = Color::sRGB(1, 0, 0);
// StandBy's minimal view sits in a dark platter at the top centre of the
// screen; a model of its colour and margin.
constexpr Color standbyPlatter = Color::sRGB(0.11, 0.11, 0.12);
constexpr double standbyTopMargin = 11;

// The watch's Smart Stack (rule smartStack.sizes, a model read from the
// platform's pictures): the time at the top trailing corner, the activity's
// platter first in the stack below it and the next platter peeking under it;
// the app's name at the platter's top and the compact views below it.
constexpr Color watchPlatter = Color::sRGB(0.13, 0.13, 0.14);
constexpr Color watchNextPlatter = Color::sRGB(0.09, 0.09, 0.10);
constexpr double watchCornerRadius = 16;
constexpr double watchInset = 10;
constexpr double watchTimeTop = 4, watchTimeHeight = 22, watchTimeSize = 18;
constexpr double watchPlatterTop = 32, watchPlatterGap = 6;
constexpr double watchAppNameSize = 15, watchAppNameGap = 2;
constexpr Color watchSecondaryText = Color::sRGB(0.6, 0.6, 0.62);

// Content laid out for one presentation, shown as another: the surface's.
void retag(Stage& stage, Presentation as) {
  for (StageItem& item : stage.items) {
    if (auto* content = std::get_if<stage::Content>(&item); content && content->presentation)
      content->presentation = as;
  }
}

// Findings of a layout that repeats one of the five presentations' are that
// presentation's, said there once.
void dropLayoutFindings(Stage& stage) { stage.diagnostics.clear(); }

Stage standbyWith(const BuiltPresentations& views, const StageSettings& settings, Point origin, Presentation as) {
  Card card = lockScreenCard(views, settings, false, Point{0, 0});
  dropLayoutFindings(card.stage);
  retag(card.stage, as);
  const Size screen = standbyScreen(settings.device);
  // A screen too small for twice the card (an SE's) shows it as large as it fits.
  const double scale =
      std::min({rules::standbyScale, screen.width / card.frame.size.width, screen.height / card.frame.size.height});
  Stage stage;
  stage.size = screen;
  const Rect whole{origin, screen};
  stage.items.push_back(stage::Fill{Path::rect(whole), standbyBlack});
  // A background of the view's own is extended to the whole screen.
  if (card.tint) stage.items.push_back(stage::Fill{Path::rect(whole), *card.tint});
  const Point at{origin.x + (screen.width - scale * card.frame.size.width) / 2,
                 origin.y + (screen.height - scale * card.frame.size.height) / 2};
  stage.items.push_back(stage::Nested{at, scale, std::make_shared<const Stage>(std::move(card.stage))});
  return stage;
}

} // namespace

Stage standbyStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  return standbyWith(views, settings, origin, Presentation::standby);
}

Stage standbyNightStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  Stage stage = standbyWith(views, settings, origin, Presentation::standbyNight);
  const Path whole = Path::rect(Rect{origin, stage.size});
  stage.items.push_back(stage::Blend{whole, Color::white(), ui::BlendMode::greyscale});
  stage.items.push_back(stage::Blend{whole, nightTint, ui::BlendMode::multiply});
  markWhole(stage, "standby.nightTint", "model: Night Mode's tint",
            "StandBy at night: the red tint is the model's; no formula is published");
  return stage;
}

Stage standbyMinimalStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const Where where{Presentation::standbyMinimal, std::string(label(Presentation::standbyMinimal))};
  const double ideal =
      ui::sizeThatFits(views.island.minimal, ProposedSize{std::nullopt, d.minimalHeight}, layoutOptions(settings))
          .width;
  const double width = minimalWidth(d, ideal);
  Stage stage;
  stage.size = standbyScreen(d);
  stage.items.push_back(stage::Fill{Path::rect(Rect{origin, stage.size}), standbyBlack});
  const Rect pill{{origin.x + (stage.size.width - width) / 2, origin.y + standbyTopMargin}, {width, d.minimalHeight}};
  const Path shape = Path::capsule(pill, true);
  stage.items.push_back(stage::Fill{shape, standbyPlatter});
  const double contentWidth = width - 2 * d.minimalMargin;
  const Rect area{{pill.minX() + d.minimalMargin, pill.minY()}, {contentWidth, d.minimalHeight}};
  const ProposedSize proposal{
      ideal > contentWidth + rules::layoutTolerance ? std::optional(contentWidth) : std::nullopt, d.minimalHeight};
  Stage repeated; // the minimal presentation's own findings
  stage.items.push_back(stage::Content{
      place(views.island.minimal, proposal, area, ui::Alignment::center(), area, where, settings, repeated),
      Presentation::standbyMinimal,
      {shape, Path::rect(area)}});
  return stage;
}

// A stage as a display with reduced luminance shows it: laid out with its
// timers read to the minute, its layout findings left to the lit stage they
// repeat, dimmed, and marked whole as the model it is.
Stage dimmed(Stage stage, Presentation as, Point origin, std::string rule, std::string label, std::string what) {
  dropLayoutFindings(stage);
  retag(stage, as);
  stage.items.push_back(stage::Blend{Path::rect(Rect{origin, stage.size}), alwaysOnDimming, ui::BlendMode::multiply});
  markWhole(stage, std::move(rule), std::move(label), std::move(what));
  return stage;
}

Stage alwaysOnStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  StageSettings dark = settings;
  dark.appearance = Appearance::dark;
  dark.luminanceReduced = true;
  return dimmed(lockScreenStage(views, dark, origin), Presentation::alwaysOn, origin, "alwaysOn.dimming",
                "model: dimming and timer",
                "Always-On: the dimming, and the countdown read to the minute, are the model's");
}

// The banner is the lock-screen presentation at the top of the screen, over
// whatever is there: drawn as the lock-screen card on its stage.
Stage bannerStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  Stage stage = cardStage(views, settings, origin, true);
  dropLayoutFindings(stage);
  retag(stage, Presentation::banner);
  return stage;
}

// By default the watch shows the app's name with the compact presentation's
// leading and trailing views "spaced apart in the lower corners" (rules
// smartStack.layout and smartStack.appName), on the screen of the watch asked
// for, mirrored in a right-to-left interface as the system mirrors it.
Stage smartStackStage(const BuiltPresentations& views, const StageSettings& phone, Point origin) {
  // The watch sets its texts in its own system font (rule text.watchSystemFamilies).
  StageSettings settings = phone;
  if (phone.watchMeasurer != nullptr) settings.measurer = phone.watchMeasurer;
  const WatchProfile& watch = settings.watch;
  Stage stage;
  stage.size = watch.screen;
  const Rect screen{origin, watch.screen};
  const Mirror mirror(screen, settings);
  stage.items.push_back(stage::Fill{Path::rect(screen), standbyBlack});

  // The system's own texts: no finding is the activity's.
  auto label = [&](const std::string& text, ui::Font font, Color color, Rect slot, ui::Alignment align) {
    const ui::View view = ui::Text(text).font(font).foregroundColor(color).lineLimit(1);
    Stage unreported;
    stage.items.push_back(stage::Content{place(view, ProposedSize{slot.size.width, slot.size.height}, slot, align, slot,
                                               Where{Presentation::smartStack, "Smart Stack"}, settings, unreported),
                                         std::nullopt,
                                         {}});
  };
  // The time keeps clear of the display's rounded corner.
  const double timeMargin = watch.displayCornerRadius * 0.55;
  label(clockText(settings.instant), ui::Font::system(watchTimeSize, ui::FontWeight::semibold), Color::white(),
        mirror(Rect{{screen.minX() + timeMargin, screen.minY() + watchTimeTop},
                    {screen.size.width - 2 * timeMargin, watchTimeHeight}}),
        mirror(ui::Alignment::trailing()));

  const Rect platter{{screen.minX() + (screen.size.width - watch.platter.width) / 2, screen.minY() + watchPlatterTop},
                     watch.platter};
  const Path shape = Path::roundedRect(platter, watchCornerRadius, true);
  // Built in place: GCC 12 takes a moved variant's other members for unread memory.
  stage.items.emplace_back(std::in_place_type<stage::Fill>, stage::Fill{shape, watchPlatter});
  const double nextTop = platter.maxY() + watchPlatterGap;
  if (nextTop < screen.maxY()) {
    const Rect next{{platter.minX(), nextTop},
                    {platter.size.width, std::min(platter.size.height, screen.maxY() - nextTop)}};
    stage.items.emplace_back(std::in_place_type<stage::Fill>,
                             stage::Fill{Path::roundedRect(next, watchCornerRadius, true), watchNextPlatter});
  }

  platterContent(stage, views, settings, platter, shape,
                 PlatterStyle{watchInset, watchAppNameSize, watchAppNameGap, watchSecondaryText},
                 Presentation::smartStack, "Smart Stack (" + watch.name, mirror);
  displayCorners(stage, screen, watch.displayCornerRadius, standbyBlack);
  return stage;
}

void detail::platterContent(Stage& stage, const BuiltPresentations& views, const StageSettings& settings, Rect platter,
                            const Path& shape, const PlatterStyle& style, Presentation as, const std::string& label,
                            const Mirror& mirror) {
  const auto options = layoutOptions(settings);
  // The system's own texts: no finding is the activity's.
  auto text = [&](const std::string& string, ui::Font font, Color color, Rect slot, ui::Alignment align) {
    const ui::View view = ui::Text(string).font(font).foregroundColor(color).lineLimit(1);
    Stage unreported;
    stage.items.push_back(stage::Content{place(view, ProposedSize{slot.size.width, slot.size.height}, slot, align, slot,
                                               Where{as, std::string(simulator::label(as))}, settings, unreported),
                                         std::nullopt,
                                         {}});
  };
  const Rect inner{{platter.minX() + style.inset, platter.minY() + style.inset},
                   {platter.size.width - 2 * style.inset, platter.size.height - 2 * style.inset}};
  const ui::Font nameFont = ui::Font::system(style.nameSize, ui::FontWeight::semibold);
  const double nameHeight = ui::sizeThatFits(ui::Text(settings.appName).font(nameFont).lineLimit(1),
                                             ProposedSize{inner.size.width, std::nullopt}, options)
                                .height;
  text(settings.appName, nameFont, style.nameColor, Rect{inner.origin, {inner.size.width, nameHeight}},
       mirror(ui::Alignment::topLeading()));

  // The compact views share what the name leaves: each keeps its ideal
  // width while both fit, else each has half.
  const double top = inner.minY() + nameHeight + style.nameGap;
  const Rect below{{inner.minX(), top}, {inner.size.width, std::max(0.0, inner.maxY() - top)}};
  const ProposedSize ideal{std::nullopt, std::nullopt};
  const double leadingIdeal = ui::sizeThatFits(views.island.compactLeading, ideal, options).width;
  const double trailingIdeal = ui::sizeThatFits(views.island.compactTrailing, ideal, options).width;
  const double half = below.size.width / 2;
  const bool crowded = leadingIdeal + trailingIdeal > below.size.width + rules::layoutTolerance;
  // The platter may itself be mirrored into place: its sides are placed
  // left to right, then mirrored with it.
  const Rect ltr = mirror(below);
  auto side = [&](const ui::View& view, double idealWidth, bool leading) {
    const double width = crowded ? half : idealWidth;
    const Rect area = mirror(Rect{{leading ? ltr.minX() : ltr.maxX() - width, ltr.minY()}, {width, ltr.size.height}});
    const ProposedSize proposal{crowded && idealWidth > half ? std::optional(half) : std::nullopt, std::nullopt};
    const Where where{as, label + ", " + (leading ? "leading" : "trailing") + ")"};
    return std::pair{place(view, proposal, area,
                           mirror(leading ? ui::Alignment::bottomLeading() : ui::Alignment::bottomTrailing()), area,
                           where, settings, stage),
                     area};
  };
  auto [leading, leadingArea] = side(views.island.compactLeading, leadingIdeal, true);
  auto [trailing, trailingArea] = side(views.island.compactTrailing, trailingIdeal, false);
  // On one baseline, as a row aligned on text baselines sets them: the one
  // whose baseline sits lower rises to the other's, so neither leaves its
  // corner of the platter.
  const double leadingBaseline = ui::firstTextBaseline(leading).value_or(leading.frame.maxY());
  const double trailingBaseline = ui::firstTextBaseline(trailing).value_or(trailing.frame.maxY());
  if (leadingBaseline > trailingBaseline) ui::offset(leading, Point{0, trailingBaseline - leadingBaseline});
  if (trailingBaseline > leadingBaseline) ui::offset(trailing, Point{0, leadingBaseline - trailingBaseline});
  for (auto& [root, area] : {std::pair{std::move(leading), leadingArea}, std::pair{std::move(trailing), trailingArea}})
    stage.items.push_back(stage::Content{root, as, {shape, Path::rect(area)}});
}

// With the wrist down the watch dims and its timers read to the minute
// (rules watch.wristDown, smartStack.wristDown): the Smart Stack as it is
// then, its layout's findings the Smart Stack's own, said once there.
Stage smartStackWristDownStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  StageSettings wristDown = settings;
  wristDown.luminanceReduced = true;
  return dimmed(smartStackStage(views, wristDown, origin), Presentation::smartStackWristDown, origin,
                "smartStack.wristDown", "model: wrist down",
                "Smart Stack, wrist down: the dimming and the timer read to the minute are the model's");
}

Size detail::standbyScreen(const DeviceProfile& device) { return Size{device.screen.height, device.screen.width}; }

std::string systemTextsAt(const PictureInfo& picture, const StageSettings& settings) {
  // The watch, the Mac's menu bar and the car's dock each tell the time.
  const bool clock = picture.screen == Screen::watch || picture.screen == Screen::mac || picture.screen == Screen::car;
  return clock ? clockText(settings.instant) : std::string();
}

double pictureWidth(const PictureInfo& picture, const StageSettings& settings) {
  const DeviceProfile& device = settings.device;
  switch (picture.screen) {
  case Screen::portrait: return device.screen.width;
  case Screen::landscape: return standbyScreen(device).width;
  case Screen::watch: return settings.watch.screen.width;
  case Screen::mac: return menuBarPictureSize.width;
  case Screen::car: return carPlayScreen.width;
  }
  return device.screen.width;
}

} // namespace simulator
