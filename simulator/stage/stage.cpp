#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include "platform/host/activity_modifiers.hpp"
#include "platform/system/names.hpp"
#include "simulator/device/island.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/rules.hpp"

#include "platform/host/dynamic_island.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/findings/codes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>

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

namespace detail {

// The margin above and below the lock-screen card on its stage: the phones'
// side margin, which an iPad's wide screen does not widen.
constexpr double cardStageMargin = 11;
// Without a background of its own, the card is the system's: white in the
// light appearance, black in the dark, at the material's opacity.
constexpr double defaultCardOpacity = 0.5;
// The keyline: a hairline at low opacity, so the tint shows without drawing
// a border around the content.
constexpr double keylineWidth = 1;
constexpr double keylineOpacity = 0.3;
constexpr double guideWidth = 0.5;
// Where another activity would show its minimal view: a neutral grey mark.
constexpr Color otherActivity = Color::white().opacity(0.35);

ui::LayoutOptions layoutOptions(const StageSettings& settings) {
  ui::LayoutOptions options;
  options.measurer = settings.measurer;
  options.instant = settings.instant;
  options.reportsWrappedTexts = true; // a line break can be as close a call as a shrink
  options.environment.layoutDirection = settings.layoutDirection;
  options.environment.typesettingLanguages = settings.typesettingLanguages;
  options.environment.isLuminanceReduced = settings.luminanceReduced;
  return options;
}

// Lays `view` out for `proposal`, aligned in `box`, and notes the texts that
// did not fit and any part of it that falls outside `visible`.
ui::LaidOutNode place(const ui::View& view, ProposedSize proposal, Rect box, ui::Alignment align, Rect visible,
                      const Where& where, const StageSettings& settings, Stage& stage) {
  const auto options = layoutOptions(settings);
  const Size size = ui::sizeThatFits(view, proposal, options);
  ui::LayoutResult result = ui::layout(view, proposal, options, ui::aligned(size, box, align));
  addFits(result.fits, where, settings.measurer, stage, &result.root);
  checkCut(result.root, proposal.width, visible, where, stage);
  return std::move(result.root);
}

ui::LaidOutNode place(const ui::View& view, Rect slot, ui::Alignment align, Rect visible, const Where& where,
                      const StageSettings& settings, Stage& stage) {
  return place(view, ProposedSize{slot.size.width, slot.size.height}, slot, align, visible, where, settings, stage);
}

// An island shape, black, with the activity's keyline when it has one: a
// hairline in the keyline tint, faint, inside the edge and beneath the content.
Path drawIslandShape(Stage& stage, Rect island, double cornerRadius, const std::vector<ui::Modifier>* modifiers,
                     bool continuous) {
  const Path shape = Path::roundedRect(island, cornerRadius, continuous);
  stage.items.push_back(stage::Fill{shape, Color::black()});
  if (auto k = modifiers ? host::keylineTint(*modifiers) : std::nullopt) {
    const double half = keylineWidth / 2;
    const Rect inset{{island.origin.x + half, island.origin.y + half},
                     {island.size.width - keylineWidth, island.size.height - keylineWidth}};
    stage.items.push_back(stage::Stroke{Path::roundedRect(inset, std::max(0.0, cornerRadius - half), continuous),
                                        k->opacity(keylineOpacity), keylineWidth});
  }
  return shape;
}

// Every island stands on the backdrop, which fills the stage.
// The keyline shows only against a dark background.
const std::vector<ui::Modifier>* keylined(const BuiltDynamicIsland& views, const StageSettings& settings) {
  return settings.appearance == Appearance::dark ? &views.modifiers : nullptr;
}

// The island pictures are the screen's top strip, over the Home Screen or an app.
Path drawIsland(Stage& stage, Point origin, Rect island, double cornerRadius, const BuiltDynamicIsland& views,
                const StageSettings& settings, bool continuous = true) {
  drawBackdrop(stage, Rect{origin, stage.size}, origin, settings, true);
  return drawIslandShape(stage, island, cornerRadius, keylined(views, settings), continuous);
}

// Stages are whole points tall, so at every scale the picture is whole pixels
// and no row is left part transparent below the backdrop.
double wholePoints(double length) { return std::ceil(length - 1e-9); }

Rect offsetBy(Rect r, Point by) { return Rect{{r.origin.x + by.x, r.origin.y + by.y}, r.size}; }

void guide(Stage& stage, Path path) { stage.guides.push_back(stage::Stroke{std::move(path), guideColor, guideWidth}); }

// Where an island's keyline runs, whether or not the activity tints one.
void keylineGuide(Stage& stage, Rect island, double cornerRadius, bool continuous = true) {
  const double half = keylineWidth / 2;
  guide(stage, Path::roundedRect(Rect{{island.origin.x + half, island.origin.y + half},
                                      {island.size.width - keylineWidth, island.size.height - keylineWidth}},
                                 std::max(0.0, cornerRadius - half), continuous));
}

// The camera, centred at the top of the island.
Rect cameraIn(Rect island, Size camera) {
  return Rect{{island.minX() + (island.size.width - camera.width) / 2, island.minY()}, camera};
}

} // namespace detail

using namespace detail;

Card detail::lockScreenCard(const BuiltPresentations& views, const StageSettings& settings, bool withBackground,
                            Point at) {
  const DeviceProfile& d = settings.device;
  const Where where{Presentation::lockScreen, std::string(label(Presentation::lockScreen))};
  Card card;
  const Size ideal =
      ui::sizeThatFits(views.lockScreen, ProposedSize{d.lockScreenWidth, std::nullopt}, layoutOptions(settings));
  overflowHeight(ideal.height, d.lockScreenMaxHeight, where, card.stage);
  const double cardHeight = std::clamp(ideal.height, d.lockScreenMinHeight, d.lockScreenMaxHeight);
  card.stage.size = Size{at.x + d.lockScreenWidth, at.y + cardHeight};
  const Rect frame{at, {d.lockScreenWidth, cardHeight}};
  card.frame = frame;
  const Path cardPath = Path::roundedRect(frame, rules::lockScreenCornerRadius, true);
  card.tint = host::backgroundTint(views.lockScreen);
  const Color system =
      (settings.appearance == Appearance::light ? Color::white() : Color::black()).opacity(defaultCardOpacity);
  if (withBackground || !card.tint) card.stage.items.push_back(stage::Fill{cardPath, card.tint.value_or(system)});
  ui::LaidOutNode content = place(views.lockScreen, frame, ui::Alignment::center(), frame, where, settings, card.stage);
  card.stage.items.push_back(stage::Content{std::move(content), Presentation::lockScreen, {cardPath}});
  guide(card.stage, cardPath);
  const double margin = rules::lockScreenContentMargin;
  guide(card.stage, Path::rect(Rect{{frame.minX() + margin, frame.minY() + margin},
                                    {frame.size.width - 2 * margin, frame.size.height - 2 * margin}}));
  return card;
}

Stage detail::cardStage(const BuiltPresentations& views, const StageSettings& settings, Point origin, bool unlocked) {
  const DeviceProfile& d = settings.device;
  const double side = (d.screen.width - d.lockScreenWidth) / 2;
  const double above = std::min(side, cardStageMargin);
  Card card = lockScreenCard(views, settings, true, Point{origin.x + side, origin.y + above});
  Stage stage;
  stage.size = Size{d.screen.width, wholePoints(card.frame.size.height + 2 * above)};
  stage.diagnostics = std::move(card.stage.diagnostics);
  // Where the strip lies on the screen: above the lock screen's buttons, or
  // below the status bar as a banner.
  const double top = unlocked ? statusBarHeight(d) : d.screen.height - cardBottomSpace - stage.size.height;
  drawBackdrop(stage, Rect{origin, stage.size}, Point{origin.x, origin.y - top}, settings, unlocked);
  std::move(card.stage.items.begin(), card.stage.items.end(), std::back_inserter(stage.items));
  stage.guides = std::move(card.stage.guides);
  stage.models = std::move(card.stage.models);
  return stage;
}

Stage lockScreenStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  return cardStage(views, settings, origin, false);
}

Stage expandedStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  using Position = host::DynamicIslandExpandedRegionPosition;
  const DeviceProfile& d = settings.device;
  const ExpandedIsland layout = expandedIsland(d, views.island.expanded, layoutOptions(settings));
  Stage stage;
  overflowHeight(layout.idealHeight, d.expandedMaxHeight,
                 Where{Presentation::expanded, std::string(label(Presentation::expanded))}, stage);
  stage.size = Size{d.screen.width, wholePoints(d.islandTop + layout.height + d.islandTop)};
  const Rect island{{origin.x + (d.screen.width - d.expandedWidth) / 2, origin.y + d.islandTop},
                    {d.expandedWidth, layout.height}};
  const IslandCorners corners = expandedCorners(d, layout.height);
  const Path shape = drawIsland(stage, origin, island, corners.radius, views.island, settings, corners.continuous);
  if (const auto band = rules::inBetweenIslandHeights(d.expandedCornerRadius);
      layout.height > band.first + rules::layoutTolerance && layout.height < band.second - rules::layoutTolerance) {
    stage.diagnostics.push_back(
        Diagnostic{code("island.inBetweenHeight"), std::nullopt, Presentation::expanded,
                   "expanded: the island is " + points(layout.height) + " tall, between a capsule (up to " +
                       points(band.first) + ") and a clearly tall rectangle (from " + points(band.second) +
                       "): the platform's guidance advises one or the other",
                   Json{{"height", layout.height}, {"capsuleUpTo", band.first}, {"rectangleFrom", band.second}}});
  }
  // The island is black on black around the camera, as the phone shows it;
  // the guides show why the regions stop where they do.
  guide(stage, Path::capsule(offsetBy(layout.camera, island.origin), true));
  keylineGuide(stage, island, corners.radius, corners.continuous);
  const Margins& m = d.expandedMargins;
  guide(stage, Path::rect(Rect{{island.minX() + m.leading, island.minY() + m.top},
                               {island.size.width - m.leading - m.trailing, island.size.height - m.top - m.bottom}}));

  const Mirror sides(Rect{origin, settings.device.screen}, settings);
  for (const ExpandedRegionFrame& region : layout.regions) {
    const Rect frame = sides(offsetBy(region.frame, island.origin));
    guide(stage, Path::rect(frame));
    const std::string label = "expanded " + host::name(region.position);
    const ui::Alignment align = region.position == Position::trailing ? ui::Alignment::topTrailing()
                                : region.position == Position::center ? ui::Alignment::top()
                                                                      : ui::Alignment::topLeading();
    // Laid out in the region's width, so a text too wide shrinks and is cut
    // exactly as it would be on the device, and cut to the region.
    const std::size_t before = stage.diagnostics.size();
    ui::LaidOutNode content =
        place(views.island.expanded[region.index].content, ProposedSize{frame.size.width, std::nullopt}, frame,
              sides(align), frame, Where{Presentation::expanded, label}, settings, stage);
    // Cut square at the region's edge: where the regions end, and that
    // the system cuts there rather than fading or wrapping, is the model's.
    for (std::size_t i = before; i < stage.diagnostics.size(); ++i) {
      const Diagnostic& d = stage.diagnostics[i];
      if (d.code == code("layout.overflowWidth") && d.figures.contains("cutLeft")) {
        markModel(stage, frame, "island.geometry", "model: cut at the region's edge",
                  label + ": the content is cut square where the model's region ends (docs/island-model.md)");
        break;
      }
    }
    stage.items.push_back(stage::Content{std::move(content), Presentation::expanded, {shape, Path::rect(frame)}});
  }
  return stage;
}

Stage compactStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const auto options = layoutOptions(settings);
  const Where leadingWhere{Presentation::compactLeading, std::string(label(Presentation::compactLeading))};
  const Where trailingWhere{Presentation::compactTrailing, std::string(label(Presentation::compactTrailing))};
  // Each side is asked for its ideal width at the island's height: the island
  // grows to fit, rather than squeezing the content.
  const ProposedSize ideal{std::nullopt, d.compactHeight};
  const double leadingIdeal = ui::sizeThatFits(views.island.compactLeading, ideal, options).width;
  const double trailingIdeal = ui::sizeThatFits(views.island.compactTrailing, ideal, options).width;
  const CompactIsland layout = compactIsland(d, leadingIdeal, trailingIdeal);

  Stage stage;
  const bool trailingWider = trailingIdeal > leadingIdeal;
  const Where& wider = trailingWider ? trailingWhere : leadingWhere;
  const double widest = std::max(leadingIdeal, trailingIdeal);
  if (layout.growth > rules::layoutTolerance) {
    // The figures add up: the content and its margins less the default
    // side is the growth, unless the island stops at its widest first.
    const double margins = d.compactOuterMargin + d.compactInnerMargin;
    const std::string why = std::string(trailingWider ? "trailing" : "leading") + " content (" + points(widest) +
                            " and its " + points(margins) + " of margins; default " + points(d.compactSide) + ")";
    stage.diagnostics.push_back(Diagnostic{
        code("island.grows"), std::nullopt, wider.presentation,
        layout.cut ? "compact: the island grows " + points(layout.growth) + " on each side, to its widest (" +
                         points(layout.width) + ", a side of " + points(layout.side) + "), short of the " + why
                   : "compact: the island grows " + points(layout.growth) + " on each side to fit the " + why,
        Json{{"growth", layout.growth},
             {"side", layout.side},
             {"content", widest},
             {"defaultSide", d.compactSide},
             {"islandWidth", layout.width}}});
  }
  if (layout.cut) {
    stage.diagnostics.push_back(
        Diagnostic{code("island.cut"), std::nullopt, wider.presentation,
                   std::string(wider.label) + ": content is " + points(widest) + " wide, wider than the " +
                       points(layout.contentWidth) + " even the widest compact island (" + points(d.expandedWidth) +
                       ") holds: it is laid out in that width and cut",
                   Json{{"width", widest}, {"available", layout.contentWidth}, {"islandWidth", layout.width}}});
  }

  stage.size = Size{d.screen.width, wholePoints(d.islandTop + d.compactHeight + d.islandTop)};
  const Rect pill{{origin.x + (d.screen.width - layout.width) / 2, origin.y + d.islandTop},
                  {layout.width, d.compactHeight}};
  const Path shape = drawIsland(stage, origin, pill, pill.size.height / 2, views.island, settings);
  stage.island = pill;
  const Mirror sides(Rect{origin, settings.device.screen}, settings);
  const Rect leadingArea =
      sides(Rect{{pill.minX() + d.compactOuterMargin, pill.minY()}, {layout.contentWidth, d.compactHeight}});
  const Rect trailingArea = sides(Rect{{pill.maxX() - d.compactOuterMargin - layout.contentWidth, pill.minY()},
                                       {layout.contentWidth, d.compactHeight}});
  auto side = [&](const ui::View& view, double idealWidth, Rect area, ui::Alignment align, const Where& where) {
    const ProposedSize proposal{idealWidth > area.size.width + rules::layoutTolerance ? std::optional(area.size.width)
                                                                                      : std::nullopt,
                                d.compactHeight};
    // The cut was reported as the island's; the area itself is what clips.
    Stage unreported;
    ui::LaidOutNode content = place(view, proposal, area, sides(align), area, where, settings, unreported);
    for (Diagnostic& finding : unreported.diagnostics) {
      if (finding.code != code("layout.overflowWidth") || !layout.cut) stage.diagnostics.push_back(std::move(finding));
    }
    std::move(unreported.models.begin(), unreported.models.end(), std::back_inserter(stage.models));
    stage.items.push_back(stage::Content{std::move(content), where.presentation, {shape, Path::rect(area)}});
  };
  side(views.island.compactLeading, leadingIdeal, leadingArea, ui::Alignment::leading(), leadingWhere);
  side(views.island.compactTrailing, trailingIdeal, trailingArea, ui::Alignment::trailing(), trailingWhere);
  guide(stage, Path::capsule(cameraIn(pill, d.camera), true));
  keylineGuide(stage, pill, pill.size.height / 2);
  guide(stage, Path::rect(leadingArea));
  guide(stage, Path::rect(trailingArea));
  // Grown as far as the model lets it, and its content cut there: how far a
  // compact island grows is the model's (docs/island-model.md).
  if (layout.cut) {
    markModel(stage, pill, "island.geometry", "model: the island at its widest, its content cut",
              "compact: the island grows to " + points(layout.width) +
                  " and cuts what it cannot hold, as the model lets it (docs/island-model.md)");
  }
  return stage;
}

// The minimal presentation shows only when two activities are active: one
// attached to the island's trailing end, the other detached beside it. The
// picture is the top strip of the screen twice: ours attached with a
// stand-in for the other activity detached, then the other way round.
Stage minimalStage(const BuiltPresentations& views, const StageSettings& settings, Point origin) {
  const DeviceProfile& d = settings.device;
  const auto options = layoutOptions(settings);
  const Where where{Presentation::minimal, std::string(label(Presentation::minimal))};
  const double ideal =
      ui::sizeThatFits(views.island.minimal, ProposedSize{std::nullopt, d.minimalHeight}, options).width;
  const double width = minimalWidth(d, ideal);
  const double rowHeight = d.islandTop + d.minimalHeight + d.islandTop;
  Stage stage;
  stage.size = Size{d.screen.width, wholePoints(2 * rowHeight)};
  stage.arrangements.push_back({Rect{{origin.x, origin.y}, {d.screen.width, rowHeight}}, "attached"});
  stage.arrangements.push_back({Rect{{origin.x, origin.y + rowHeight}, {d.screen.width, rowHeight}}, "detached"});
  if (settings.backdrop == Backdrop::plain) {
    stage.items.push_back(stage::Fill{Path::rect(Rect{origin, stage.size}), backdrop});
  } else {
    // Each arrangement is the top of a screen of its own.
    for (const Stage::Arrangement& a : stage.arrangements) {
      const Rect& band = a.band;
      const bool last = &a == &stage.arrangements.back();
      const double height = last ? stage.size.height - (band.minY() - origin.y) : band.size.height;
      drawBackdrop(stage, Rect{band.origin, {band.size.width, height}}, band.origin, settings, true);
    }
  }

  // Content wider than the pill allows is laid out in its width, to shrink and cut as on the device.
  const double contentWidth = width - 2 * d.minimalMargin;
  const ProposedSize proposal{
      ideal > contentWidth + rules::layoutTolerance ? std::optional(contentWidth) : std::nullopt, d.minimalHeight};
  auto ours = [&](Rect slot, const Path& shape, Stage& into) {
    const Rect area{{slot.minX() + d.minimalMargin, slot.minY()}, {contentWidth, d.minimalHeight}};
    guide(stage, Path::rect(area));
    into.items.push_back(stage::Content{
        place(views.island.minimal, proposal, area, ui::Alignment::center(), area, where, settings, into),
        Presentation::minimal,
        {shape, Path::rect(area)}});
  };
  // The other activity: a neutral mark where its minimal view would be.
  auto other = [&](Rect slot) {
    const double dot = d.minimalHeight / 2;
    stage.items.push_back(stage::Fill{
        Path::ellipse(
            Rect{{slot.minX() + (slot.size.width - dot) / 2, slot.minY() + (slot.size.height - dot) / 2}, {dot, dot}}),
        otherActivity});
  };
  const Mirror sides(Rect{origin, settings.device.screen}, settings);
  const double cameraX = origin.x + (d.screen.width - d.camera.width) / 2;
  const double otherWidth = d.minimalMinWidth;
  for (const bool attached : {true, false}) {
    const double top = origin.y + (attached ? 0 : rowHeight) + d.islandTop;
    const double attachedWidth = attached ? width : otherWidth;
    const Rect ltrIsland{{cameraX, top}, {d.camera.width + attachedWidth, d.minimalHeight}};
    const Rect island = sides(ltrIsland);
    const Rect attachedSlot = sides(Rect{{ltrIsland.maxX() - attachedWidth, top}, {attachedWidth, d.minimalHeight}});
    const double detachedWidth = attached ? otherWidth : width;
    const Rect detached = sides(Rect{{ltrIsland.maxX() + d.minimalDetachedGap, top}, {detachedWidth, d.minimalHeight}});
    const Path islandShape =
        drawIslandShape(stage, island, d.minimalHeight / 2, attached ? keylined(views.island, settings) : nullptr);
    const Path detachedShape =
        drawIslandShape(stage, detached, d.minimalHeight / 2, attached ? nullptr : keylined(views.island, settings));
    guide(stage, Path::capsule(cameraIn(island, d.camera), true));
    keylineGuide(stage, attached ? island : detached, d.minimalHeight / 2);
    if (attached) {
      // Findings are the attached view's; the detached one is the same view.
      ours(attachedSlot, islandShape, stage);
      other(detached);
    } else {
      Stage again;
      ours(detached, detachedShape, again);
      stage.items.insert(stage.items.end(), std::make_move_iterator(again.items.begin()),
                         std::make_move_iterator(again.items.end()));
      other(attachedSlot);
    }
    // Which side the attached view takes, and where the detached one sits,
    // is the model's: the platform says only that one is attached and the
    // other detached.
    const Rect pair =
        ltrIsland.united(Rect{{ltrIsland.maxX() + d.minimalDetachedGap, top}, {detachedWidth, d.minimalHeight}});
    markModel(stage, sides(pair), "island.minimalPlacement", "model: placement",
              std::string("minimal, ") + (attached ? "attached" : "detached") +
                  ": which side of the island the attached view takes and where the detached one sits is the "
                  "model's (docs/island-model.md)");
  }
  return stage;
}

Stage makeStage(const PictureInfo& picture, const BuiltPresentations& views, const StageSettings& settings,
                Point origin) {
  return picture.stage(views, settings, origin);
}

stage::Content sheetLabel(const std::string& text, Rect slot, const StageSettings& settings) {
  const ui::View label =
      ui::Text(text).font(ui::Font::system(13, ui::FontWeight::semibold)).foregroundColor(Color::white().opacity(0.8));
  Stage unreported;
  return stage::Content{place(label, slot, ui::Alignment::leading(), slot, Where{Presentation::lockScreen, "sheet"},
                              settings, unreported),
                        std::nullopt,
                        {}};
}

Stage makeOverview(const std::vector<StagedPicture>& stages, const StageSettings& settings) {
  constexpr double gap = 12, labelHeight = 26;
  Stage overview;
  overview.size.width = settings.device.screen.width;
  for (const auto& staged : stages)
    overview.size.width = std::max(overview.size.width, staged.second->size.width);
  overview.items.push_back(stage::Fill{Path(), sheetBackground}); // sized once the height is known
  double y = gap;
  for (const auto& [picture, stage] : stages) {
    // Bands no phone shows at once say, in the title, which arrangement
    // each is; the band's own pixels are its picture's.
    std::string title(picture->title);
    const auto& bands = stage->arrangements;
    if (bands.size() == 2) {
      title += " (top: " + bands[0].name + ", bottom: " + bands[1].name + ")";
    } else if (!bands.empty()) {
      title += " (from the top:";
      for (std::size_t i = 0; i < bands.size(); ++i)
        title += (i == 0 ? " " : ", ") + bands[i].name;
      title += ")";
    }
    overview.items.push_back(sheetLabel(title, Rect{{gap, y}, {overview.size.width - 2 * gap, labelHeight}}, settings));
    y += labelHeight;
    // Built in place: GCC 12 takes a moved variant's other members for unread memory.
    overview.items.emplace_back(std::in_place_type<stage::Nested>, stage::Nested{Point{0, y}, 1, stage});

    y += stage->size.height + gap;
  }
  overview.size.height = y;
  std::get<stage::Fill>(overview.items.front()).path = Path::rect(Rect{{0, 0}, overview.size});
  return overview;
}

void drawStageItem(const StageItem& item, ui::Canvas& canvas) {
  if (const auto* fill = std::get_if<stage::Fill>(&item)) {
    canvas.fill(fill->path, fill->color);
  } else if (const auto* stroke = std::get_if<stage::Stroke>(&item)) {
    canvas.stroke(stroke->path, stroke->color, ui::StrokeStyle{stroke->width, true, true});
  } else if (const auto* blend = std::get_if<stage::Blend>(&item)) {
    canvas.blend(blend->path, blend->color, blend->mode);
  } else if (const auto* nested = std::get_if<stage::Nested>(&item)) {
    canvas.save();
    canvas.translate(nested->offset.x, nested->offset.y);
    canvas.scale(nested->scale);
    if (nested->part) canvas.clip(Path::rect(*nested->part));
    drawStage(*nested->stage, canvas);
    canvas.restore();
  } else {
    const auto& content = std::get<stage::Content>(item);
    canvas.save();
    for (const Path& clip : content.clips)
      canvas.clip(clip);
    ui::draw(content.root, canvas);
    canvas.restore();
  }
}

Stage withGuides(const Stage& stage) {
  Stage guided = stage;
  for (StageItem& item : guided.items) {
    if (auto* nested = std::get_if<stage::Nested>(&item))
      nested->stage = std::make_shared<const Stage>(withGuides(*nested->stage));
  }
  guided.items.insert(guided.items.end(), stage.guides.begin(), stage.guides.end());
  guided.guides.clear();
  return guided;
}

std::vector<StagedPicture> withGuides(const std::vector<StagedPicture>& stages) {
  std::vector<StagedPicture> guided;
  guided.reserve(stages.size());
  for (const auto& [picture, stage] : stages)
    guided.emplace_back(picture, std::make_shared<const Stage>(withGuides(*stage)));
  return guided;
}

void drawStage(const Stage& stage, ui::Canvas& canvas) {
  for (const StageItem& item : stage.items)
    drawStageItem(item, canvas);
}

} // namespace simulator
