// The other places the system shows the presentations: StandBy (by day, at
// night, and minimal), the Always-On display, the banner of a device with no
// Dynamic Island, and the watch's Smart Stack. Each is drawn from the views
// one of the five presentations already built, laid out as that presentation
// lays them out; docs/surfaces.md gives each figure and where it comes from.
#include "simulator/device/island.hpp"
#include "simulator/rules.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <algorithm>
#include <array>
#include <iterator>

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

// The watch: Live Activities in the Smart Stack "use the same dimensions as
// watchOS widgets" (Human Interface Guidelines, Widgets), by case size.
struct WatchSize {
  std::string_view name;
  Size size;
};
constexpr std::array<WatchSize, 7> watchSizes{{
    {"40 mm", {152, 69.5}},
    {"41 mm", {165, 72.5}},
    {"42 mm", {176, 72.5}},
    {"44 mm", {173, 76.5}},
    {"45 mm", {184, 80.5}},
    {"46 mm", {194, 80.5}},
    {"49 mm", {191, 81.5}},
}};
// A model: the platter's colour, corner and the inset of its content, and
// the black between the sizes shown.
constexpr Color watchPlatter = Color::sRGB(0.13, 0.13, 0.14);
constexpr double watchCornerRadius = 16;
constexpr double watchInset = 10;
constexpr double watchGap = 12;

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

double widestWatch() {
  double widest = 0;
  for (const WatchSize& w : watchSizes)
    widest = std::max(widest, w.size.width);
  return widest;
}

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

Stage alwaysOnStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  StageSettings dark = settings;
  dark.appearance = Appearance::dark;
  Stage stage = lockScreenStage(views, dark, origin);
  dropLayoutFindings(stage);
  retag(stage, Presentation::alwaysOn);
  stage.items.push_back(stage::Blend{Path::rect(Rect{origin, stage.size}), alwaysOnDimming, ui::BlendMode::multiply});
  return stage;
}

// The banner is the lock-screen presentation at the top of the screen, over
// whatever is there: drawn as the lock-screen card on its stage.
Stage bannerStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  Stage stage = lockScreenStage(views, settings, origin);
  dropLayoutFindings(stage);
  retag(stage, Presentation::banner);
  return stage;
}

// By default the watch shows the compact presentation's leading and trailing
// views, "spaced apart in the lower corners", on each case size in turn.
Stage smartStackStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const auto options = layoutOptions(settings);
  const ProposedSize ideal{std::nullopt, std::nullopt};
  const double leadingIdeal = ui::sizeThatFits(views.island.compactLeading, ideal, options).width;
  const double trailingIdeal = ui::sizeThatFits(views.island.compactTrailing, ideal, options).width;
  Stage stage;
  stage.size.width = widestWatch() + 2 * watchGap;
  stage.items.push_back(stage::Fill{Path(), standbyBlack}); // sized once the height is known
  double y = origin.y + watchGap;
  for (const WatchSize& watch : watchSizes) {
    const Rect platter{{origin.x + watchGap, y}, watch.size};
    const Path shape = Path::roundedRect(platter, watchCornerRadius, true);
    // Built in place: GCC 12 takes a moved variant's other members for unread memory.
    stage.items.emplace_back(std::in_place_type<stage::Fill>, stage::Fill{shape, watchPlatter});
    const Rect inner{{platter.minX() + watchInset, platter.minY() + watchInset},
                     {platter.size.width - 2 * watchInset, platter.size.height - 2 * watchInset}};
    // Each side keeps its ideal width while both fit; else each has half.
    const double half = inner.size.width / 2;
    const bool crowded = leadingIdeal + trailingIdeal > inner.size.width + rules::layoutTolerance;
    auto side = [&](const ui::View& view, double idealWidth, bool leading) {
      const double width = crowded ? half : idealWidth;
      const Rect area{{leading ? inner.minX() : inner.maxX() - width, inner.minY()}, {width, inner.size.height}};
      const ProposedSize proposal{crowded && idealWidth > half ? std::optional(half) : std::nullopt, std::nullopt};
      const Where where{Presentation::smartStack,
                        "Smart Stack (" + std::string(watch.name) + ", " + (leading ? "leading" : "trailing") + ")"};
      stage.items.push_back(stage::Content{
          place(view, proposal, area, leading ? ui::Alignment::bottomLeading() : ui::Alignment::bottomTrailing(), area,
                where, settings, stage),
          Presentation::smartStack,
          {shape, Path::rect(area)}});
    };
    side(views.island.compactLeading, leadingIdeal, true);
    side(views.island.compactTrailing, trailingIdeal, false);
    y += watch.size.height + watchGap;
  }
  stage.size.height = wholePoints(y - origin.y);
  std::get<stage::Fill>(stage.items.front()).path = Path::rect(Rect{origin, stage.size});
  return stage;
}

Size detail::standbyScreen(const DeviceProfile& device) { return Size{device.screen.height, device.screen.width}; }

double pictureWidth(const PictureInfo& picture, const DeviceProfile& device) {
  switch (picture.screen) {
  case Screen::portrait: return device.screen.width;
  case Screen::landscape: return standbyScreen(device).width;
  case Screen::watch: return widestWatch() + 2 * watchGap;
  }
  return device.screen.width;
}

} // namespace simulator
