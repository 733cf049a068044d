#include "simulator/stage.hpp"

#include "platform/system/names.hpp"
#include "simulator/describe.hpp"

#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simulator {

namespace ui = platform::toolkit;
namespace host = platform::host;
using Json = nlohmann::ordered_json;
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
constexpr double expandedInset = 14;
constexpr double keylineWidth = 1;

std::optional<Color> backgroundTint(const ui::View& view) {
  std::optional<Color> color;
  for (const ui::Modifier& m : view.node().modifiers) {
    if (const auto* tint = std::get_if<ui::modifier::ActivityBackgroundTint>(&m)) color = tint->color;
  }
  return color;
}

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

// Where a finding is: the presentation, and how a message names the place.
struct Where {
  Presentation presentation;
  std::string label;
};

// The union of what a laid-out tree draws, each part cut to the clips above
// it: what a person can see of it, wherever it lies.
std::optional<Rect> inkBounds(const ui::LaidOutNode& node) {
  std::optional<Rect> ink;
  if (!std::holds_alternative<ui::drawable::Group>(node.drawable)) ink = node.frame;
  for (const ui::LaidOutNode& child : node.children) {
    if (auto c = inkBounds(child)) ink = ink ? ink->united(*c) : *c;
  }
  if (ink && node.clip) ink = ink->intersection(node.frame);
  return ink;
}

void addFits(const std::vector<ui::TextFit>& fits, const Where& where, Stage& stage) {
  for (const ui::TextFit& fit : fits) {
    std::string what = where.label + ": text \"" + fit.text + "\" ";
    if (fit.scale < 1) what += "shrunk to " + percent(fit.scale);
    if (fit.scale < 1 && fit.truncated) what += " and ";
    if (fit.truncated) what += "truncated";
    stage.diagnostics.push_back(Diagnostic{fit.truncated ? Severity::warning : Severity::note,
                                           fit.truncated ? "text.truncated" : "text.shrunk", std::nullopt,
                                           where.presentation, what,
                                           Json{{"text", fit.text}, {"scale", fit.scale}, {"truncated", fit.truncated}}});
  }
}

// What of the content lies outside the area the presentation shows.
void checkCut(const ui::LaidOutNode& root, Rect visible, const Where& where, Stage& stage) {
  const auto ink = inkBounds(root);
  if (!ink) return;
  constexpr double tolerance = 0.005;
  const double left = visible.minX() - ink->minX(), right = ink->maxX() - visible.maxX();
  if (left <= tolerance && right <= tolerance) return;
  std::string sides;
  if (left > tolerance && right > tolerance) {
    sides = points(left) + " cut on the left and " + points(right) + " on the right";
  } else {
    sides = points(std::max(left, right)) + " cut on the " + (left > tolerance ? "left" : "right");
  }
  const double width = std::max(root.frame.size.width, ink->size.width);
  stage.diagnostics.push_back(Diagnostic{Severity::warning, "layout.overflowWidth", std::nullopt, where.presentation,
                                         where.label + ": content is " + points(width) + " wide, wider than the " +
                                             points(visible.size.width) + " it is shown in: " + sides,
                                         Json{{"width", width},
                                              {"available", visible.size.width},
                                              {"cutLeft", std::max(0.0, left)},
                                              {"cutRight", std::max(0.0, right)}}});
}

// Lays `view` out in `slot`, aligned there, and notes the texts that did not
// fit and any part of it that falls outside `visible`.
ui::LaidOutNode place(const ui::View& view, Rect slot, ui::HorizontalAlignment align, Rect visible, const Where& where,
                      const StageSettings& settings, Stage& stage) {
  const auto options = layoutOptions(settings);
  const ProposedSize proposal{slot.size.width, slot.size.height};
  const Size size = ui::sizeThatFits(view, proposal, options);
  double x = slot.origin.x;
  if (align == ui::HorizontalAlignment::center) x += (slot.size.width - size.width) / 2;
  if (align == ui::HorizontalAlignment::trailing) x += slot.size.width - size.width;
  const double y = slot.origin.y + (slot.size.height - size.height) / 2;
  ui::LayoutResult result = ui::layout(view, proposal, options, Point{x, y});
  addFits(result.fits, where, stage);
  checkCut(result.root, visible, where, stage);
  return std::move(result.root);
}

void overflowWidth(double ideal, double budget, const Where& where, Stage& stage) {
  if (ideal > budget + 0.005) {
    stage.diagnostics.push_back(Diagnostic{Severity::warning, "layout.overflowWidth", std::nullopt, where.presentation,
                                           where.label + ": content is " + points(ideal) + " wide, " +
                                               points(ideal - budget) + " wider than its " + points(budget) + " slot",
                                           Json{{"width", ideal}, {"available", budget}}});
  }
}

void overflowHeight(double ideal, double budget, const Where& where, Stage& stage) {
  if (ideal > budget + 0.005) {
    stage.diagnostics.push_back(Diagnostic{Severity::warning, "layout.overflowHeight", std::nullopt, where.presentation,
                                           where.label + ": content is " + points(ideal) + " tall, " +
                                               points(ideal - budget) + " over the " + points(budget) + " it may take",
                                           Json{{"height", ideal}, {"available", budget}}});
  }
}

// Every island is black on the backdrop; a capsule is an island whose corner
// radius is half its height.
Path beginIsland(Stage& stage, Point origin, Rect island, double cornerRadius) {
  const Path shape = Path::roundedRect(island, cornerRadius, true);
  stage.items.push_back(stage::Fill{Path::rect(Rect{origin, stage.size}), backdrop});
  stage.items.push_back(stage::Fill{shape, Color::black()});
  return shape;
}

// The keyline is stroked inside the island's edge, over its content.
void endIsland(Stage& stage, Rect island, double cornerRadius, const BuiltDynamicIsland& views) {
  if (auto k = keylineTint(views)) {
    const Rect inset{{island.origin.x + keylineWidth / 2, island.origin.y + keylineWidth / 2},
                     {island.size.width - keylineWidth, island.size.height - keylineWidth}};
    stage.items.push_back(stage::Stroke{Path::roundedRect(inset, cornerRadius, true), *k, keylineWidth});
  }
}

Stage lockScreenStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const Where where{Presentation::lockScreen, "lock screen"};
  Stage stage;
  const double margin = (d.screen.width - d.lockScreenWidth) / 2;
  const Size ideal =
      ui::sizeThatFits(views.lockScreen, ProposedSize{d.lockScreenWidth, std::nullopt}, layoutOptions(settings));
  overflowHeight(ideal.height, d.lockScreenMaxHeight, where, stage);
  const double cardHeight = std::clamp(ideal.height, d.lockScreenMinHeight, d.lockScreenMaxHeight);
  stage.size = Size{d.screen.width, cardHeight + 2 * margin};
  const Rect card{{origin.x + margin, origin.y + margin}, {d.lockScreenWidth, cardHeight}};
  const Path cardPath = Path::roundedRect(card, lockScreenCornerRadius, true);

  stage.items.push_back(stage::Fill{Path::rect(Rect{origin, stage.size}), backdrop});
  // Without a tint the host draws its own translucent material.
  stage.items.push_back(stage::Fill{cardPath, backgroundTint(views.lockScreen).value_or(Color::black().opacity(0.5))});
  ui::LaidOutNode content =
      place(views.lockScreen, card, ui::HorizontalAlignment::center, card, where, settings, stage);
  stage.items.push_back(stage::Content{std::move(content), cardPath});
  return stage;
}

Stage expandedStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  using Position = host::DynamicIslandExpandedRegionPosition;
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
  for (const auto& region : views.island.expanded) {
    switch (region.position) {
    case Position::leading:
      leading = &region.content;
      leadingPriority = region.priority;
      break;
    case Position::trailing:
      trailing = &region.content;
      trailingPriority = region.priority;
      break;
    case Position::center: center = &region.content; break;
    case Position::bottom: bottom = &region.content; break;
    }
  }
  auto idealWidth = [&](const ui::View* v) {
    return v ? ui::sizeThatFits(*v, ProposedSize{std::nullopt, std::nullopt}, options).width : 0.0;
  };
  double leadingWidth = innerWidth / 2, trailingWidth = innerWidth / 2;
  if (leadingPriority > trailingPriority) {
    leadingWidth = std::min(innerWidth, idealWidth(leading));
    trailingWidth = innerWidth - leadingWidth;
  } else if (trailingPriority > leadingPriority) {
    trailingWidth = std::min(innerWidth, idealWidth(trailing));
    leadingWidth = innerWidth - trailingWidth;
  }
  auto heightIn = [&](const ui::View* v, double width) {
    return v ? ui::sizeThatFits(*v, ProposedSize{width, std::nullopt}, options).height : 0.0;
  };
  const double topRow =
      std::max({heightIn(leading, leadingWidth), heightIn(trailing, trailingWidth), heightIn(center, innerWidth)});
  const double bottomHeight = heightIn(bottom, innerWidth);
  const double idealHeight = expandedInset + topRow + bottomHeight + expandedInset;
  overflowHeight(idealHeight, d.lockScreenMaxHeight, Where{Presentation::expanded, "expanded"}, stage);
  const double height = std::clamp(idealHeight, d.lockScreenMinHeight, d.lockScreenMaxHeight);

  stage.size = Size{d.screen.width, topMargin + height + topMargin};
  const Rect island{{origin.x + (d.screen.width - d.lockScreenWidth) / 2, origin.y + topMargin},
                    {d.lockScreenWidth, height}};
  const Path shape = beginIsland(stage, origin, island, d.islandCornerRadius);

  const double left = island.origin.x + expandedInset, top = island.origin.y + expandedInset;
  auto put = [&](const ui::View* v, Rect slot, ui::HorizontalAlignment align, const char* label) {
    if (!v) return;
    slot.size.height = heightIn(v, slot.size.width);
    stage.items.push_back(stage::Content{
        place(*v, slot, align, island, Where{Presentation::expanded, label}, settings, stage), shape});
  };
  put(leading, Rect{{left, top}, {leadingWidth, topRow}}, ui::HorizontalAlignment::leading, "expanded leading");
  put(trailing, Rect{{left + leadingWidth, top}, {trailingWidth, topRow}}, ui::HorizontalAlignment::trailing,
      "expanded trailing");
  put(center, Rect{{left, top}, {innerWidth, topRow}}, ui::HorizontalAlignment::center, "expanded center");
  put(bottom, Rect{{left, top + topRow}, {innerWidth, bottomHeight}}, ui::HorizontalAlignment::leading,
      "expanded bottom");
  endIsland(stage, island, d.islandCornerRadius, views.island);
  return stage;
}

Stage compactStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const auto options = layoutOptions(settings);
  const Where leadingWhere{Presentation::compactLeading, "compact leading"};
  const Where trailingWhere{Presentation::compactTrailing, "compact trailing"};
  Stage stage;
  stage.size = Size{d.screen.width, topMargin + d.compactSlot.height + topMargin};
  const Rect pill{{origin.x + (d.screen.width - d.islandCompactWidth) / 2, origin.y + topMargin},
                  {d.islandCompactWidth, d.compactSlot.height}};
  const Path shape = beginIsland(stage, origin, pill, pill.size.height / 2);

  const Rect leadingSlot{pill.origin, d.compactSlot};
  const Rect trailingSlot{{pill.maxX() - d.compactSlot.width, pill.origin.y}, d.compactSlot};
  const ProposedSize ideal{std::nullopt, std::nullopt};
  overflowWidth(ui::sizeThatFits(views.island.compactLeading, ideal, options).width, d.compactSlot.width, leadingWhere,
                stage);
  overflowWidth(ui::sizeThatFits(views.island.compactTrailing, ideal, options).width, d.compactSlot.width,
                trailingWhere, stage);
  stage.items.push_back(stage::Content{place(views.island.compactLeading, leadingSlot, ui::HorizontalAlignment::center,
                                             pill, leadingWhere, settings, stage),
                                       shape});
  stage.items.push_back(stage::Content{place(views.island.compactTrailing, trailingSlot, ui::HorizontalAlignment::center,
                                             pill, trailingWhere, settings, stage),
                                       shape});
  endIsland(stage, pill, pill.size.height / 2, views.island);
  return stage;
}

Stage minimalStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const auto options = layoutOptions(settings);
  const Where where{Presentation::minimal, "minimal"};
  Stage stage;
  const double ideal = ui::sizeThatFits(views.island.minimal, ProposedSize{std::nullopt, std::nullopt}, options).width;
  overflowWidth(ideal, d.minimalMaxWidth, where, stage);
  const double width = std::clamp(ideal, d.minimalMinWidth, d.minimalMaxWidth);
  stage.size = Size{d.screen.width, topMargin + d.minimalHeight + topMargin};
  const Rect pill{{origin.x + (d.screen.width - width) / 2, origin.y + topMargin}, {width, d.minimalHeight}};
  const Path shape = beginIsland(stage, origin, pill, pill.size.height / 2);
  // The slot's own overflow is reported above; the island's edge is what cuts.
  Stage unreported;
  stage.items.push_back(stage::Content{
      place(views.island.minimal, pill, ui::HorizontalAlignment::center, pill, where, settings, unreported), shape});
  for (Diagnostic& diagnostic : unreported.diagnostics) {
    if (diagnostic.code != "layout.overflowWidth") stage.diagnostics.push_back(std::move(diagnostic));
  }
  endIsland(stage, pill, pill.size.height / 2, views.island);
  return stage;
}

constexpr platform::system::Named<PresentationKind> kindSlugs[] = {{PresentationKind::lockScreen, "lock-screen"},
                                                                   {PresentationKind::expanded, "expanded"},
                                                                   {PresentationKind::compact, "compact"},
                                                                   {PresentationKind::minimal, "minimal"}};
constexpr platform::system::Named<PresentationKind> kindTitles[] = {
    {PresentationKind::lockScreen, "Lock screen"},
    {PresentationKind::expanded, "Dynamic Island, expanded"},
    {PresentationKind::compact, "Dynamic Island, compact leading and trailing"},
    {PresentationKind::minimal, "Dynamic Island, minimal"}};

} // namespace

const std::vector<PresentationKind>& allPresentations() {
  static const std::vector<PresentationKind> kinds{PresentationKind::lockScreen, PresentationKind::expanded,
                                                   PresentationKind::compact, PresentationKind::minimal};
  return kinds;
}

std::string_view slug(PresentationKind kind) { return nameIn(kindSlugs, kind); }
std::optional<PresentationKind> presentationWithSlug(std::string_view text) { return valueIn(kindSlugs, text); }
std::string_view title(PresentationKind kind) { return nameIn(kindTitles, kind); }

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
  overview.items.push_back(stage::Fill{Path(), overviewBackground}); // sized once the height is known
  double y = gap;
  for (PresentationKind kind : kinds) {
    const ui::View label = ui::Text(std::string(title(kind)))
                               .font(ui::Font::system(13, ui::FontWeight::semibold))
                               .foregroundColor(Color::white().opacity(0.8));
    const Rect labelSlot{{gap, y}, {overview.size.width - 2 * gap, labelHeight}};
    Stage labelStage;
    overview.items.push_back(stage::Content{place(label, labelSlot, ui::HorizontalAlignment::leading, labelSlot,
                                                  Where{Presentation::lockScreen, "overview"}, settings, labelStage),
                                            std::nullopt});
    y += labelHeight;
    Stage s = makeStage(kind, views, settings, Point{0, y});
    for (auto& item : s.items) overview.items.push_back(std::move(item));
    y += s.size.height + gap;
  }
  overview.size.height = y;
  std::get<stage::Fill>(overview.items.front()).path = Path::rect(Rect{{0, 0}, overview.size});
  return overview;
}

void drawStage(const Stage& stage, ui::Canvas& canvas) {
  for (const StageItem& item : stage.items) {
    if (const auto* fill = std::get_if<stage::Fill>(&item)) {
      canvas.fill(fill->path, fill->color);
    } else if (const auto* stroke = std::get_if<stage::Stroke>(&item)) {
      canvas.stroke(stroke->path, stroke->color, ui::StrokeStyle{stroke->width, true, true});
    } else {
      const auto& content = std::get<stage::Content>(item);
      canvas.save();
      if (content.clip) canvas.clip(*content.clip);
      ui::draw(content.root, canvas);
      canvas.restore();
    }
  }
}

} // namespace simulator
