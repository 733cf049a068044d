// Marks on a picture where it is a model: drawn over a copy of the stage, as
// the guides are, so no finding ever reads them.
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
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

void detail::markModel(Stage& stage, Rect region, std::string rule, std::string label, std::string what) {
  stage.models.push_back(ModelMark{region, std::move(rule), std::move(label), std::move(what), false, false});
}

void detail::markWhole(Stage& stage, std::string rule, std::string label, std::string what, bool tagAtBottom) {
  stage.models.push_back(
      ModelMark{Rect{{0, 0}, stage.size}, std::move(rule), std::move(label), std::move(what), true, tagAtBottom});
}

namespace {

// A hairline dash and gap, and the tag's text: small enough to leave what it
// marks readable, large enough to read at the pictures' scale.
constexpr double dash = 3, dashGap = 2, outlineWidth = 1;
constexpr double tagTextSize = 8, tagPaddingX = 4, tagPaddingY = 1.5;
constexpr Color tagInk = Color::sRGB(0.1, 0.07, 0);

// A dashed rectangle: each edge cut into dashes, as strokes of their own.
Path dashedRect(Rect r) {
  Path p;
  const auto edge = [&](Point from, Point to) {
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    if (!(length > 0)) return;
    const double dx = (to.x - from.x) / length, dy = (to.y - from.y) / length;
    for (double at = 0; at < length; at += dash + dashGap) {
      const double end = std::min(length, at + dash);
      p.moveTo(Point{from.x + dx * at, from.y + dy * at}).lineTo(Point{from.x + dx * end, from.y + dy * end});
    }
  };
  edge({r.minX(), r.minY()}, {r.maxX(), r.minY()});
  edge({r.maxX(), r.minY()}, {r.maxX(), r.maxY()});
  edge({r.maxX(), r.maxY()}, {r.minX(), r.maxY()});
  edge({r.minX(), r.maxY()}, {r.minX(), r.minY()});
  return p;
}

// The tag: an amber pill with the label, above the region's leading corner
// where the stage has room, else below it, else inside it.
void tag(Stage& into, const Stage& stage, const ModelMark& mark, const StageSettings& settings,
         std::vector<Rect>& taken) {
  const ui::View text = ui::Text(mark.label)
                            .font(ui::Font::system(tagTextSize, ui::FontWeight::semibold))
                            .foregroundColor(tagInk)
                            .lineLimit(1);
  const auto options = layoutOptions(settings);
  const Size natural = ui::sizeThatFits(text, ui::ProposedSize{std::nullopt, std::nullopt}, options);
  const Size size{std::min(natural.width + 2 * tagPaddingX, stage.size.width), natural.height + 2 * tagPaddingY};
  const Rect& r = mark.region;
  std::vector<Point> candidates;
  if (mark.whole) {
    candidates = {mark.tagAtBottom ? Point{stage.size.width - size.width - 4, stage.size.height - size.height - 4}
                                   : Point{4, 4}};
  } else {
    // Above the region, below it, astride its top edge, and only then inside.
    candidates = {Point{r.minX(), r.minY() - size.height - 1}, Point{r.minX(), r.maxY() + 1},
                  Point{r.minX() + 8, r.minY() - size.height / 2}, Point{r.minX() + 2, r.minY() + 2}};
  }
  // A stage of several arrangements is a screen each: a tag stays on its own.
  Rect bounds{{0, 0}, stage.size};
  for (const Stage::Arrangement& a : stage.arrangements) {
    if (r.midY() >= a.band.minY() && r.midY() < a.band.maxY()) bounds = a.band;
  }
  const auto fits = [&](Rect t) {
    const bool inside = t.minX() >= bounds.minX() && t.minY() >= bounds.minY() && t.maxY() <= bounds.maxY();
    const bool free = std::none_of(taken.begin(), taken.end(), [&](const Rect& o) {
      return t.minX() < o.maxX() && t.maxX() > o.minX() && t.minY() < o.maxY() && t.maxY() > o.minY();
    });
    return inside && free;
  };
  Rect at{candidates.back(), size};
  for (const Point& c : candidates) {
    const Rect t{{std::clamp(c.x, 0.0, std::max(0.0, stage.size.width - size.width)), c.y}, size};
    if (fits(t)) {
      at = t;
      break;
    }
  }
  taken.push_back(at);
  into.items.push_back(stage::Fill{Path::capsule(at, true), modelMarkColor});
  const Rect slot{{at.minX() + tagPaddingX, at.minY() + tagPaddingY},
                  {at.size.width - 2 * tagPaddingX, at.size.height - 2 * tagPaddingY}};
  Stage unreported;
  into.items.push_back(
      stage::Content{place(text, ui::ProposedSize{slot.size.width, slot.size.height}, slot, ui::Alignment::leading(),
                           slot, Where{Presentation::lockScreen, "mark"}, settings, unreported),
                     std::nullopt,
                     {}});
}

} // namespace

Stage withModelMarks(const Stage& stage, const StageSettings& settings) {
  Stage marked = stage;
  for (StageItem& item : marked.items) {
    if (auto* nested = std::get_if<stage::Nested>(&item))
      nested->stage = std::make_shared<const Stage>(withModelMarks(*nested->stage, settings));
  }
  std::vector<Rect> taken;
  for (const ModelMark& mark : stage.models) {
    if (!mark.whole) marked.items.push_back(stage::Stroke{dashedRect(mark.region), modelMarkColor, outlineWidth});
    tag(marked, stage, mark, settings, taken);
  }
  return marked;
}

std::vector<StagedPicture> withModelMarks(const std::vector<StagedPicture>& stages, const StageSettings& settings) {
  std::vector<StagedPicture> marked;
  marked.reserve(stages.size());
  for (const auto& [picture, stage] : stages)
    marked.emplace_back(picture, std::make_shared<const Stage>(withModelMarks(*stage, settings)));
  return marked;
}

namespace {
void textFrames(const ui::LaidOutNode& node, const std::string& text, std::vector<Rect>& out) {
  if (const auto* t = std::get_if<ui::drawable::Text>(&node.drawable); t && t->string == text)
    out.push_back(node.frame);
  for (const ui::LaidOutNode& child : node.children)
    textFrames(child, text, out);
}
std::vector<Rect> textFrames(const Stage& stage, const std::string& text) {
  std::vector<Rect> out;
  for (const StageItem& item : stage.items) {
    if (const auto* content = std::get_if<stage::Content>(&item); content && content->presentation)
      textFrames(content->root, text, out);
  }
  return out;
}
} // namespace

std::optional<OtherOutcomeLayout> otherOutcome(const PictureInfo& picture, const BuiltPresentations& views,
                                               const StageSettings& settings, const Stage& laidOut) {
  if (settings.measurer == nullptr) return std::nullopt;
  std::vector<std::pair<std::string, double>> scales;
  for (const Diagnostic& d : laidOut.diagnostics) {
    if (d.code != code("text.nearThreshold") || !d.figures.contains("moreRoom") || !d.figures.contains("text"))
      continue;
    const std::string text = d.figures.at("text").get<std::string>();
    // A hair under the share that just fits, so it fits whatever rounding does.
    const double scale = 1 / (1 + d.figures.at("moreRoom").get<double>()) * (1 - 1e-4);
    if (std::none_of(scales.begin(), scales.end(), [&](const auto& s) { return s.first == text; }))
      scales.emplace_back(text, scale);
  }
  if (scales.empty()) return std::nullopt;
  const ui::ScaledTextMeasurer scaled(*settings.measurer, scales);
  StageSettings other = settings;
  other.measurer = &scaled;
  Stage stage = picture.stage(views, other, {});
  stage.models.clear();
  for (const auto& [text, scale] : scales) {
    for (const Rect& frame : textFrames(stage, text)) {
      markModel(stage, frame, "text.standIn", "other outcome: set " + percent(1 - scale) + " narrower",
                quoteText(text) + " set " + percent(1 - scale) +
                    " narrower than the stand-in font sets it, as the system font may set it");
    }
  }
  return OtherOutcomeLayout{std::make_shared<const Stage>(std::move(stage)), std::move(scales)};
}

std::vector<ModelMark> modelMarksOf(const Stage& stage) {
  std::vector<ModelMark> out = stage.models;
  for (const StageItem& item : stage.items) {
    const auto* nested = std::get_if<stage::Nested>(&item);
    if (nested == nullptr) continue;
    for (ModelMark m : modelMarksOf(*nested->stage)) {
      m.region =
          Rect{{nested->offset.x + nested->scale * m.region.minX(), nested->offset.y + nested->scale * m.region.minY()},
               {nested->scale * m.region.size.width, nested->scale * m.region.size.height}};
      // A whole picture nested is a region of this one.
      m.whole = false;
      out.push_back(std::move(m));
    }
  }
  return out;
}

} // namespace simulator
