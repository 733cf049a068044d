/*
 * Turns built views into flat lists of fills, strokes and clipped content, and paints those lists
 * on a canvas. Each presentation has a function that measures its views without a limit in the
 * direction that matters, warns when the result exceeds the device's budget, clamps or fixes the
 * frame, and then lays the content out inside it. Items are kept in painting order and in absolute
 * points, so the overview can stack several presentations by giving each a different origin and
 * joining their items. Layout and drawing are separate steps: drawStage needs only the finished
 * list.
 */
#include "platform/host/stage.hpp"

#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::host {

namespace ui = platform::toolkit;
using ui::Color;
using ui::Path;
using ui::Point;
using ui::ProposedSize;
using ui::Rect;
using ui::Size;

namespace {

// The screen around a presentation: a neutral wallpaper, and the margin
// between the screen's edge and the lock-screen card or the island's top.
constexpr Color backdrop = Color::sRGB(0.36, 0.39, 0.45);
constexpr Color overviewBackground = Color::sRGB(0.16, 0.17, 0.20);
constexpr double topMargin = 11;
constexpr double lockScreenCornerRadius = 22;
// Applied on all four sides of the expanded island, so it takes 28 points from the width the
// regions share and adds 28 to the height.
constexpr double expandedInset = 14;
constexpr double keylineWidth = 1;

// Two decimals with the idle zeros removed: 12.50 gives "12.5 pt" and 100.00 gives "100 pt". The
// decimal point stops the loop, so zeros of the whole number survive.
std::string points(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " pt";
}

// Looks only at the modifiers on the view's root node, not at its children. When several tints are
// present the last in the list wins; with none the result is empty and the caller picks the fill.
std::optional<Color> backgroundTint(const ui::View& view) {
  std::optional<Color> color;
  for (const ui::Modifier& m : view.node().modifiers) {
    if (const auto* tint = std::get_if<ui::modifier::ActivityBackgroundTint>(&m)) color = tint->color;
  }
  return color;
}

// The last keyline tint in the list wins. An empty result means endIsland draws no keyline at all.
std::optional<Color> keylineTint(const BuiltDynamicIsland& island) {
  std::optional<Color> color;
  for (const auto& m : island.modifiers) {
    if (const auto* k = std::get_if<ui::modifier::KeylineTint>(&m)) color = k->color;
  }
  return color;
}

ui::LayoutOptions layoutOptions(const StageSettings& settings) {
  ui::LayoutOptions options;
  options.measurer = settings.measurer;
  options.instant = settings.instant;
  return options;
}

// Rounds to the nearest whole percent: a scale of 0.756 reads "76 %".
std::string percent(double scale) {
  return std::to_string(static_cast<int>(std::lround(scale * 100))) + " %";
}

// Lays `view` out in `slot`, aligned there, and notes the texts that did not fit.
ui::LaidOutNode place(const ui::View& view, Rect slot, ui::HorizontalAlignment align, const std::string& where,
                      const StageSettings& settings, Stage& stage) {
  const auto options = layoutOptions(settings);
  const ProposedSize proposal{slot.size.width, slot.size.height};
  // The view is measured first because its origin depends on its size. The layout below gets the
  // same proposal and options, so the position matches what is laid out.
  const Size size = ui::sizeThatFits(view, proposal, options);
  // Leading alignment keeps this x. In a slot at 10 that is 100 wide, a view 60 wide starts at 10
  // when leading, 30 when centered and 50 when trailing.
  double x = slot.origin.x;
  if (align == ui::HorizontalAlignment::center) x += (slot.size.width - size.width) / 2;
  if (align == ui::HorizontalAlignment::trailing) x += slot.size.width - size.width;
  // Vertical placement is centered whatever `align` says. A view taller than its slot gets a
  // negative offset and sticks out equally above and below.
  const double y = slot.origin.y + (slot.size.height - size.height) / 2;
  ui::LayoutResult result = ui::layout(view, proposal, options, Point{x, y});
  for (const ui::TextFit& fit : result.fits) {
    std::string what = where + ": text \"" + fit.text + "\" ";
    // A text both scaled to 0.8 and cut reads "shrunk to 80 % and truncated".
    if (fit.scale < 1) what += "shrunk to " + percent(fit.scale);
    if (fit.scale < 1 && fit.truncated) what += " and ";
    if (fit.truncated) what += "truncated";
    stage.warnings.push_back(what);
  }
  // The root is a member of a local, which a plain return would copy, hence the explicit move.
  return std::move(result.root);
}

// Reports without changing any size. The tolerance is half of the last decimal that points()
// prints, so a rounding difference does not produce a warning of "0 pt". Content 58 wide in a slot
// of 50 is reported as 8 pt wider.
void overflowWidth(double ideal, double budget, const std::string& where, Stage& stage) {
  if (ideal > budget + 0.005) {
    stage.warnings.push_back(where + ": content is " + points(ideal) + " wide, " + points(ideal - budget) +
                             " wider than its " + points(budget) + " slot");
  }
}

// The height counterpart, with the same tolerance. Callers pass the height before clamping, since
// a clamped one could never exceed the budget.
void overflowHeight(double ideal, double budget, const std::string& where, Stage& stage) {
  if (ideal > budget + 0.005) {
    stage.warnings.push_back(where + ": content is " + points(ideal) + " tall, " + points(ideal - budget) +
                             " over the " + points(budget) + " it may take");
  }
}

// Every island is black on the backdrop; a capsule is an island whose corner
// radius is half its height.
Path beginIsland(Stage& stage, Point origin, Rect island, double cornerRadius) {
  // The shape is also returned, so that callers clip their content to the very outline that was
  // filled.
  const Path shape = Path::roundedRect(island, cornerRadius, true);
  // The backdrop covers the whole stage, so it must be the first item; anything pushed earlier
  // would be painted over.
  stage.items.push_back(stage::Fill{Path::rect(Rect{origin, stage.size}), backdrop});
  stage.items.push_back(stage::Fill{shape, Color::black()});
  return shape;
}

// The keyline is stroked inside the island's edge, over its content.
void endIsland(Stage& stage, Rect island, double cornerRadius, const BuiltDynamicIsland& views) {
  if (auto k = keylineTint(views)) {
    // A stroke is centered on its path, so the path moves in by half the line width on each side.
    // With a width of 1 it runs 0.5 inside the edge, and the line's outer side meets the island's
    // edge.
    const Rect inset{{island.origin.x + keylineWidth / 2, island.origin.y + keylineWidth / 2},
                     {island.size.width - keylineWidth, island.size.height - keylineWidth}};
    stage.items.push_back(stage::Stroke{Path::roundedRect(inset, cornerRadius, true), *k, keylineWidth});
  }
}

Stage lockScreenStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  Stage stage;
  // Half the width left beside the card, used above and below it as well: a screen of 400 and a
  // card of 370 would give 15 on every side.
  const double margin = (d.screen.width - d.lockScreenWidth) / 2;
  // Fixing the width and leaving the height open yields the height the content would like at the
  // card's width.
  const Size ideal = ui::sizeThatFits(views.lockScreen, ProposedSize{d.lockScreenWidth, std::nullopt}, layoutOptions(settings));
  overflowHeight(ideal.height, d.lockScreenMaxHeight, "lock screen", stage);
  // With limits of, say, 80 and 160, content that wants 200 gets a card of 160 and the warning
  // above says 40 pt over; content that wants 50 is centered in a card of 80.
  const double cardHeight = std::clamp(ideal.height, d.lockScreenMinHeight, d.lockScreenMaxHeight);
  stage.size = Size{d.screen.width, cardHeight + 2 * margin};
  const Rect card{{origin.x + margin, origin.y + margin}, {d.lockScreenWidth, cardHeight}};
  const Path cardPath = Path::roundedRect(card, lockScreenCornerRadius, true);

  stage.items.push_back(stage::Fill{Path::rect(Rect{origin, stage.size}), backdrop});
  // Without a tint the host draws its own translucent material.
  stage.items.push_back(stage::Fill{cardPath, backgroundTint(views.lockScreen).value_or(Color::black().opacity(0.5))});
  // The view is proposed the clamped card, not its ideal height, so its texts may shrink or be cut
  // here, and place then adds warnings of its own. Whatever still sticks out is clipped to the
  // card.
  ui::LaidOutNode content = place(views.lockScreen, card, ui::HorizontalAlignment::center, "lock screen", settings, stage);
  stage.items.push_back(stage::Content{std::move(content), cardPath});
  return stage;
}

// Works from widths to heights: the top row is divided first, each region is then measured at the
// width it received, and only the sum of those heights decides the island's size.
Stage expandedStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const auto options = layoutOptions(settings);
  Stage stage;
  const double innerWidth = d.lockScreenWidth - 2 * expandedInset;

  // Leading and trailing share the top row by priority; the bottom spans it.
  const ui::View* leading = nullptr;
  const ui::View* trailing = nullptr;
  const ui::View* center = nullptr;
  const ui::View* bottom = nullptr;
  double leadingPriority = 0, trailingPriority = 0;
  // The pointers refer into views.island.expanded, which must stay unchanged while they are used.
  // A repeated position replaces the earlier region, and an absent one stays null with priority 0.
  for (const auto& region : views.island.expanded) {
    switch (region.position) {
    case DynamicIslandExpandedRegionPosition::leading: leading = &region.content; leadingPriority = region.priority; break;
    case DynamicIslandExpandedRegionPosition::trailing: trailing = &region.content; trailingPriority = region.priority; break;
    case DynamicIslandExpandedRegionPosition::center: center = &region.content; break;
    case DynamicIslandExpandedRegionPosition::bottom: bottom = &region.content; break;
    }
  }
  auto idealWidth = [&](const ui::View* v) {
    return v ? ui::sizeThatFits(*v, ProposedSize{std::nullopt, std::nullopt}, options).width : 0.0;
  };
  // Equal priorities split the row in half, even when one side is absent or needs less.
  double leadingWidth = innerWidth / 2, trailingWidth = innerWidth / 2;
  if (leadingPriority > trailingPriority) {
    // The side with the higher priority takes its ideal width, up to the whole row, and the other
    // gets the rest. Of 340 points, a leading view that wants 250 leaves 90 for trailing; one that
    // wants 400 leaves nothing.
    leadingWidth = std::min(innerWidth, idealWidth(leading));
    trailingWidth = innerWidth - leadingWidth;
  } else if (trailingPriority > leadingPriority) {
    trailingWidth = std::min(innerWidth, idealWidth(trailing));
    leadingWidth = innerWidth - trailingWidth;
  }
  // Height depends on width because text can wrap, so this must be called with the width the
  // region really gets. An absent region counts as 0.
  auto heightIn = [&](const ui::View* v, double width) {
    return v ? ui::sizeThatFits(*v, ProposedSize{width, std::nullopt}, options).height : 0.0;
  };
  // The center region shares the top row with leading and trailing instead of having its own, so
  // the row is as tall as the tallest of the three.
  const double topRow = std::max({heightIn(leading, leadingWidth), heightIn(trailing, trailingWidth),
                                  heightIn(center, innerWidth)});
  const double bottomHeight = heightIn(bottom, innerWidth);
  // A top row of 40 and a bottom of 60 make 14 + 40 + 60 + 14 = 128.
  const double idealHeight = expandedInset + topRow + bottomHeight + expandedInset;
  overflowHeight(idealHeight, d.lockScreenMaxHeight, "expanded", stage);
  // Only the island is clamped. The regions keep their measured heights from the top down, so a
  // short island leaves room at the bottom and an overfull one has its lower content clipped.
  const double height = std::clamp(idealHeight, d.lockScreenMinHeight, d.lockScreenMaxHeight);

  stage.size = Size{d.screen.width, topMargin + height + topMargin};
  const Rect island{{origin.x + (d.screen.width - d.lockScreenWidth) / 2, origin.y + topMargin}, {d.lockScreenWidth, height}};
  const Path shape = beginIsland(stage, origin, island, d.islandCornerRadius);

  const double left = island.origin.x + expandedInset, top = island.origin.y + expandedInset;
  auto put = [&](const ui::View* v, Rect slot, ui::HorizontalAlignment align, const char* where) {
    if (!v) return;
    // The slot's height is replaced by the view's own, which leaves place little or nothing to
    // center vertically: regions shorter than the row sit at its top.
    const double h = heightIn(v, slot.size.width);
    slot.size.height = h;
    stage.items.push_back(stage::Content{place(*v, slot, align, where, settings, stage), shape});
  };
  put(leading, Rect{{left, top}, {leadingWidth, topRow}}, ui::HorizontalAlignment::leading, "expanded leading");
  put(trailing, Rect{{left + leadingWidth, top}, {trailingWidth, topRow}}, ui::HorizontalAlignment::trailing,
      "expanded trailing");
  // Center spans the full inner width and is pushed after leading and trailing, so where they
  // overlap it is painted on top.
  put(center, Rect{{left, top}, {innerWidth, topRow}}, ui::HorizontalAlignment::center, "expanded center");
  put(bottom, Rect{{left, top + topRow}, {innerWidth, bottomHeight}}, ui::HorizontalAlignment::leading,
      "expanded bottom");
  // Must come after the regions, or their content would cover the keyline.
  endIsland(stage, island, d.islandCornerRadius, views.island);
  return stage;
}


Stage compactStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const auto options = layoutOptions(settings);
  Stage stage;
  stage.size = Size{d.screen.width, topMargin + d.compactSlot.height + topMargin};
  // The pill has the device's fixed compact width, whatever the content needs, and is centered on
  // the screen.
  const Rect pill{{origin.x + (d.screen.width - d.islandCompactWidth) / 2, origin.y + topMargin},
                  {d.islandCompactWidth, d.compactSlot.height}};
  const Path shape = beginIsland(stage, origin, pill, pill.size.height / 2);

  const Rect leadingSlot{pill.origin, d.compactSlot};
  // Measured back from the pill's right end: for a pill ending at 300 and a slot 50 wide, it
  // starts at 250. The space between the two slots stays black.
  const Rect trailingSlot{{pill.maxX() - d.compactSlot.width, pill.origin.y}, d.compactSlot};
  const ProposedSize ideal{std::nullopt, std::nullopt};
  // The ideal width is taken with no limit, because place proposes only the slot and a view that
  // adapts to it would hide the shortage.
  overflowWidth(ui::sizeThatFits(views.island.compactLeading, ideal, options).width, d.compactSlot.width,
                "compact leading", stage);
  overflowWidth(ui::sizeThatFits(views.island.compactTrailing, ideal, options).width, d.compactSlot.width,
                "compact trailing", stage);
  // place runs while the new item is being built. That works because it touches only
  // stage.warnings, never stage.items.
  stage.items.push_back(stage::Content{
      place(views.island.compactLeading, leadingSlot, ui::HorizontalAlignment::center, "compact leading", settings, stage),
      shape});
  stage.items.push_back(stage::Content{place(views.island.compactTrailing, trailingSlot, ui::HorizontalAlignment::center,
                                             "compact trailing", settings, stage),
                                       shape});
  endIsland(stage, pill, pill.size.height / 2, views.island);
  return stage;
}

Stage minimalStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const auto options = layoutOptions(settings);
  Stage stage;
  const double ideal = ui::sizeThatFits(views.island.minimal, ProposedSize{std::nullopt, std::nullopt}, options).width;
  overflowWidth(ideal, d.minimalMaxWidth, "minimal", stage);
  // Unlike the compact pill, this one follows its content between two limits. If they were 36 and
  // 45, content that wants 60 would get a pill of 45 and a warning of 15 pt, and content that
  // wants 20 a pill of 36.
  const double width = std::clamp(ideal, d.minimalMinWidth, d.minimalMaxWidth);
  stage.size = Size{d.screen.width, topMargin + d.minimalHeight + topMargin};
  const Rect pill{{origin.x + (d.screen.width - width) / 2, origin.y + topMargin}, {width, d.minimalHeight}};
  const Path shape = beginIsland(stage, origin, pill, pill.size.height / 2);
  stage.items.push_back(stage::Content{
      place(views.island.minimal, pill, ui::HorizontalAlignment::center, "minimal", settings, stage), shape});
  endIsland(stage, pill, pill.size.height / 2, views.island);
  return stage;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. The order
// here is the order in which files are written and the overview is stacked.
const std::vector<PresentationKind>& allPresentations() {
  static const std::vector<PresentationKind> kinds{PresentationKind::lockScreen, PresentationKind::expanded,
                                                   PresentationKind::compact, PresentationKind::minimal};
  return kinds;
}

// runRender compares these strings with --presentation and builds file names from them. The list
// of values that option accepts is spelled out separately, so a changed or added slug has to be
// entered there too.
std::string slug(PresentationKind kind) {
  switch (kind) {
  case PresentationKind::lockScreen: return "lock-screen";
  case PresentationKind::expanded: return "expanded";
  case PresentationKind::compact: return "compact";
  case PresentationKind::minimal: return "minimal";
  }
  return "lock-screen";
}

std::string title(PresentationKind kind) {
  switch (kind) {
  case PresentationKind::lockScreen: return "Lock screen";
  case PresentationKind::expanded: return "Dynamic Island, expanded";
  case PresentationKind::compact: return "Dynamic Island, compact leading and trailing";
  case PresentationKind::minimal: return "Dynamic Island, minimal";
  }
  return "";
}

// The origin shifts every item but not the reported size, which is what lets a caller stack stages
// by adding up their heights.
Stage makeStage(PresentationKind kind, const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  switch (kind) {
  case PresentationKind::lockScreen: return lockScreenStage(views, settings, origin);
  case PresentationKind::expanded: return expandedStage(views, settings, origin);
  case PresentationKind::compact: return compactStage(views, settings, origin);
  case PresentationKind::minimal: return minimalStage(views, settings, origin);
  }
  return lockScreenStage(views, settings, origin);
}

Stage makeOverview(const std::vector<PresentationKind>& kinds, const BuiltPresentations& views,
                   const StageSettings& settings) {
  constexpr double gap = 12, labelHeight = 26;
  Stage overview;
  overview.size.width = settings.device.screen.width;
  // It must be the first item to lie behind everything else, yet the height is only known after
  // the loop, so it starts with an empty path.
  overview.items.push_back(stage::Fill{Path(), overviewBackground}); // sized once the height is known
  double y = gap;
  for (PresentationKind kind : kinds) {
    const ui::View label = ui::Text(title(kind)).font(ui::Font::system(13, ui::FontWeight::semibold))
                               .foregroundColor(Color::white().opacity(0.8));
    // A throwaway that receives warnings about the label itself; they are dropped with it.
    Stage labelStage;
    overview.items.push_back(stage::Content{
        place(label, Rect{{gap, y}, {overview.size.width - 2 * gap, labelHeight}}, ui::HorizontalAlignment::leading,
              "overview", settings, labelStage),
        std::nullopt});
    y += labelHeight;
    // Only the items of this stage are taken over. Its warnings stay behind, so the overview's own
    // list remains empty.
    Stage s = makeStage(kind, views, settings, Point{0, y});
    for (auto& item : s.items) overview.items.push_back(std::move(item));
    // With a first stage 100 tall, its label starts at 12, the stage at 38 and the next label at
    // 150.
    y += s.size.height + gap;
  }
  // y already includes the gap after the last stage, which becomes the bottom margin. With no
  // kinds the sheet is just one gap high.
  overview.size.height = y;
  std::get<stage::Fill>(overview.items.front()).path = Path::rect(Rect{{0, 0}, overview.size});
  return overview;
}

// Paints strictly in list order, so later items cover earlier ones.
void drawStage(const Stage& stage, ui::Canvas& canvas) {
  for (const StageItem& item : stage.items) {
    if (const auto* fill = std::get_if<stage::Fill>(&item)) {
      canvas.fill(fill->path, fill->color);
    } else if (const auto* stroke = std::get_if<stage::Stroke>(&item)) {
      canvas.stroke(stroke->path, stroke->color, ui::StrokeStyle{stroke->width, true, true});
    } else {
      // Whatever is neither fill nor stroke is taken to be content; a fourth kind of StageItem
      // would make this std::get throw.
      const auto& content = std::get<stage::Content>(item);
      // Saving and restoring confine the clip to this item. Without them it would also cut the
      // items that follow, such as the next presentation in the overview.
      canvas.save();
      if (content.clip) canvas.clip(*content.clip);
      ui::draw(content.root, canvas);
      canvas.restore();
    }
  }
}

} // namespace platform::host
