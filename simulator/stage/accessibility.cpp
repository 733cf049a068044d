#include "simulator/stage/accessibility.hpp"

#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/raster.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/rules.hpp"
#include "simulator/stage/behind.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

namespace simulator {

namespace ui = platform::toolkit;
using Json = nlohmann::ordered_json;
using ui::Color;
using ui::Point;
using ui::Rect;

namespace {

struct Transform {
  Point offset{0, 0};
  double scale = 1;
  Rect operator()(Rect r) const {
    return Rect{{offset.x + scale * r.origin.x, offset.y + scale * r.origin.y},
                {scale * r.size.width, scale * r.size.height}};
  }
  Transform then(const stage::Nested& n) const {
    return Transform{{offset.x + scale * n.offset.x, offset.y + scale * n.offset.y}, scale * n.scale};
  }
};

Color colorOf(std::uint32_t pixel) {
  const double a = static_cast<double>(pixel >> 24) / 255;
  if (a <= 0) return Color::black();
  auto channel = [&](int shift) { return static_cast<double>((pixel >> shift) & 0xff) / 255 / a; };
  return Color{std::min(1.0, channel(16)), std::min(1.0, channel(8)), std::min(1.0, channel(0)), 1};
}

// Whole pixels, [x0, x1) × [y0, y1).
struct PixelBlock {
  int x0, y0, x1, y1;
  bool touches(Rect r) const { return r.minX() < x1 && r.maxX() > x0 && r.minY() < y1 && r.maxY() > y0; }
};

class Pixels {
public:
  explicit Pixels(std::shared_ptr<const ui::Raster> raster) : raster_(std::move(raster)) {}

  // The pixel under a point, the nearest one at an edge.
  PixelBlock pixelAt(Point p) const {
    const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, raster_->width - 1);
    const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, raster_->height - 1);
    return {x, y, x + 1, y + 1};
  }
  Color at(Point p) const {
    const PixelBlock b = pixelAt(p);
    return colorOf(raster_->at(b.x0, b.y0));
  }

  // The pixels a rectangle covers, if any.
  std::optional<PixelBlock> pixelsOf(Rect r) const {
    const int x0 = std::max(0, static_cast<int>(std::floor(r.minX()))),
              x1 = std::min(raster_->width, static_cast<int>(std::ceil(r.maxX())));
    const int y0 = std::max(0, static_cast<int>(std::floor(r.minY()))),
              y1 = std::min(raster_->height, static_cast<int>(std::ceil(r.maxY())));
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    return PixelBlock{x0, y0, x1, y1};
  }

  // The colour most of a rectangle's pixels have: the background of a text
  // drawn without its text.
  std::optional<Color> commonest(Rect r) const {
    const auto block = pixelsOf(r);
    if (!block) return std::nullopt;
    const auto [x0, y0, x1, y1] = *block;
    std::unordered_map<std::uint32_t, int> counts;
    std::uint32_t best = 0;
    int most = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t p = raster_->at(x, y);
        const int n = ++counts[p];
        if (n > most) {
          most = n;
          best = p;
        }
      }
    }
    return colorOf(best);
  }

private:
  std::shared_ptr<const ui::Raster> raster_;
};

using Blends = std::vector<const stage::Blend*>;

Color throughBlends(Color c, const Blends& blends) {
  for (const stage::Blend* b : blends)
    c = ui::blended(c, b->color, b->mode);
  return c;
}

bool isBold(const ui::Font& font) {
  return font.weight && (*font.weight == ui::FontWeight::bold || *font.weight == ui::FontWeight::heavy);
}

double requiredFor(double size, bool bold) {
  const bool large = size >= rules::largeTextSize - 1e-9 || (bold && size >= rules::largeBoldTextSize - 1e-9);
  return large ? rules::largeTextContrast : rules::textContrast;
}

// The same stage with every progress bar empty: where a bar is full, what
// its track looks like is read from this.
void emptyBarsIn(ui::LaidOutNode& node) {
  if (auto* bar = std::get_if<ui::drawable::ProgressBar>(&node.drawable)) bar->fraction = 0;
  for (ui::LaidOutNode& child : node.children)
    emptyBarsIn(child);
}
Stage withEmptyBars(const Stage& stage) {
  Stage copy = stage;
  for (StageItem& item : copy.items) {
    if (auto* content = std::get_if<stage::Content>(&item)) emptyBarsIn(content->root);
    if (auto* nested = std::get_if<stage::Nested>(&item))
      nested->stage = std::make_shared<const Stage>(withEmptyBars(*nested->stage));
  }
  return copy;
}

// The same stage without its symbols. A symbol is drawn as a filled shape,
// not a text, so the pixels behind it would otherwise hold the symbol
// itself: a filled clock on whole pixels is mostly its own colour, and read
// against itself (1:1) instead of against the platter under it.
bool hasSymbols(const ui::LaidOutNode& node) {
  return std::holds_alternative<ui::drawable::Symbol>(node.drawable) ||
         std::any_of(node.children.begin(), node.children.end(), [](const auto& c) { return hasSymbols(c); });
}
bool hasSymbols(const Stage& stage) {
  return std::any_of(stage.items.begin(), stage.items.end(), [](const StageItem& item) {
    if (const auto* content = std::get_if<stage::Content>(&item)) return hasSymbols(content->root);
    if (const auto* nested = std::get_if<stage::Nested>(&item)) return hasSymbols(*nested->stage);
    return false;
  });
}
void withoutSymbolsIn(ui::LaidOutNode& node) {
  if (std::holds_alternative<ui::drawable::Symbol>(node.drawable)) node.drawable = ui::drawable::Group{};
  for (ui::LaidOutNode& child : node.children)
    withoutSymbolsIn(child);
}
Stage withoutSymbols(const Stage& stage) {
  Stage copy = stage;
  for (StageItem& item : copy.items) {
    if (auto* content = std::get_if<stage::Content>(&item)) withoutSymbolsIn(content->root);
    if (auto* nested = std::get_if<stage::Nested>(&item))
      nested->stage = std::make_shared<const Stage>(withoutSymbols(*nested->stage));
  }
  return copy;
}

// Where each bar's fill is drawn, in the stage's points (its pixels at 1 px/pt).
void fillsIn(const ui::LaidOutNode& n, const Transform& t, std::vector<Rect>& out) {
  if (const auto* bar = std::get_if<ui::drawable::ProgressBar>(&n.drawable); bar && bar->fraction > 0) {
    out.push_back(ui::progressFill(*bar, t(n.frame)));
  }
  for (const ui::LaidOutNode& child : n.children)
    fillsIn(child, t, out);
}
void fillsIn(const Stage& stage, const Transform& t, std::vector<Rect>& out) {
  for (const StageItem& item : stage.items) {
    if (const auto* content = std::get_if<stage::Content>(&item)) fillsIn(content->root, t, out);
    if (const auto* nested = std::get_if<stage::Nested>(&item)) fillsIn(*nested->stage, t.then(*nested), out);
  }
}

// What is behind each text and graphic of a stage, read from the stage drawn
// with its bars empty: the same at every instant of a rebuild, so drawn once
// and kept. A fill covers nothing outside its rectangle (it is clipped to
// its track), so only a reading whose pixels a fill's rectangle reaches into
// needs the stage drawn as it is, and only then is it drawn.
class BehindPixels {
public:
  BehindPixels(const Stage& stage, BehindCache* cache)
      : own_(hasSymbols(stage) ? std::optional<Stage>(withoutSymbols(stage)) : std::nullopt),
        stage_(own_ ? *own_ : stage), fills_(fillsOf(stage_)),
        empty_(behindRaster(fills_.empty() ? stage_ : withEmptyBars(stage_), cache)) {}

  Color at(Point p) const { return (filled(empty_.pixelAt(p)) ? real() : empty_).at(p); }
  std::optional<Color> commonest(Rect r) const {
    const auto block = empty_.pixelsOf(r);
    return (block && filled(*block) ? real() : empty_).commonest(r);
  }
  // Every bar empty: where a bar is full, what its track looks like.
  const Pixels& emptyBars() const { return empty_; }

private:
  static std::vector<Rect> fillsOf(const Stage& stage) {
    std::vector<Rect> fills;
    fillsIn(stage, Transform{}, fills);
    return fills;
  }
  bool filled(const PixelBlock& block) const {
    return std::any_of(fills_.begin(), fills_.end(), [&](const Rect& r) { return block.touches(r); });
  }
  const Pixels& real() const {
    if (!real_) real_.emplace(behindRaster(stage_, nullptr));
    return *real_;
  }

  std::optional<Stage> own_; // the stage less its symbols, when it has any
  const Stage& stage_;
  std::vector<Rect> fills_; // before empty_, which is made from it
  Pixels empty_;
  mutable std::optional<Pixels> real_;
};

struct Reader {
  const BehindPixels& pixels;
  std::vector<AccessibleElement>& out;

  const Pixels& emptyBars() { return pixels.emptyBars(); }

  void element(AccessibleElement e, Color foreground, Color background, const Blends& blends) {
    e.foreground = throughBlends(foreground, blends);
    e.background = throughBlends(background, blends);
    e.contrast = ui::contrastRatio(e.foreground, e.background);
    out.push_back(std::move(e));
  }

  void node(const ui::LaidOutNode& n, Presentation presentation, const Transform& t, const Blends& blends) {
    const Rect frame = t(n.frame);
    if (const auto* text = std::get_if<ui::drawable::Text>(&n.drawable)) {
      const auto behind = pixels.commonest(frame);
      if (behind && !text->string.empty()) {
        AccessibleElement e;
        e.presentation = presentation;
        e.text = text->string;
        e.live = text->live;
        e.size = text->font.size * t.scale;
        e.bold = isBold(text->font);
        e.frame = frame;
        e.required = requiredFor(e.size, e.bold);
        element(std::move(e), ui::composited(text->color, *behind), *behind, blends);
      }
    } else if (const auto* bar = std::get_if<ui::drawable::ProgressBar>(&n.drawable)) {
      // The fill is told from its track: the track's pixel where it shows,
      // else the pixel the picture has there with every bar empty.
      const double fraction = std::clamp(bar->fraction > 0 ? bar->fraction : 0.0, 0.0, 1.0);
      const double unfilled = frame.size.width * (1 - fraction);
      const double midY = frame.minY() + frame.size.height / 2;
      Color track;
      if (unfilled >= 2) {
        const double x = bar->fillsFromRight ? frame.minX() + unfilled / 2 : frame.maxX() - unfilled / 2;
        track = pixels.at({x, midY});
      } else {
        track = emptyBars().at({frame.minX() + frame.size.width / 2, midY});
      }
      AccessibleElement e{.kind = AccessibleElement::Kind::graphic, .presentation = presentation, .text = "progress"};
      e.size = frame.size.height;
      e.frame = frame;
      e.required = rules::graphicContrast;
      element(std::move(e), ui::composited(bar->fill, track), track, blends);
    } else if (const auto* shape = std::get_if<ui::drawable::Shape>(&n.drawable);
               shape && shape->kind == ui::ShapeKind::circle) {
      // A circle in its frame leaves the frame's corner to what is behind it.
      const Color behind = pixels.at({frame.minX() + 0.5, frame.minY() + 0.5});
      AccessibleElement e{.kind = AccessibleElement::Kind::graphic, .presentation = presentation, .text = "circle"};
      e.size = std::min(frame.size.width, frame.size.height);
      e.frame = frame;
      e.required = rules::graphicContrast;
      element(std::move(e), ui::composited(shape->fill, behind), behind, blends);
    } else if (const auto* symbol = std::get_if<ui::drawable::Symbol>(&n.drawable)) {
      // A symbol's strokes are thin: most of its frame is what is behind it.
      if (const auto behind = pixels.commonest(frame)) {
        AccessibleElement e{
            .kind = AccessibleElement::Kind::graphic, .presentation = presentation, .text = symbol->systemName};
        e.size = symbol->font.size * t.scale;
        e.frame = frame;
        e.required = rules::graphicContrast;
        element(std::move(e), ui::composited(symbol->color, *behind), *behind, blends);
      }
    }
    for (const ui::LaidOutNode& child : n.children)
      node(child, presentation, t, blends);
  }

  void stageItems(const Stage& stage, const Transform& t, const Blends& outer) {
    for (std::size_t i = 0; i < stage.items.size(); ++i) {
      // What blends into this item: the stage's own blends after it, then
      // those that blend into the stage itself.
      auto later = [&] {
        Blends b;
        for (std::size_t j = i + 1; j < stage.items.size(); ++j) {
          if (const auto* blend = std::get_if<stage::Blend>(&stage.items[j])) b.push_back(blend);
        }
        b.insert(b.end(), outer.begin(), outer.end());
        return b;
      };
      if (const auto* content = std::get_if<stage::Content>(&stage.items[i]); content && content->presentation) {
        node(content->root, *content->presentation, t, later());
      } else if (const auto* nested = std::get_if<stage::Nested>(&stage.items[i])) {
        stageItems(*nested->stage, t.then(*nested), later());
      }
    }
  }
};

std::string ratioText(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f:1", std::floor(r * 100) / 100);
  return buf;
}

std::string sizeText(double size) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g pt", std::round(size * 10) / 10);
  return buf;
}

} // namespace

std::string hexColor(Color c) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
  return buf;
}

Accessibility accessibilityOf(const Stage& stage, std::string_view surface, BehindCache* cache) {
  Accessibility out;
  if (!(stage.size.width > 0) || !(stage.size.height > 0)) return out;
  const BehindPixels pixels(stage, cache);
  Reader{pixels, out.elements}.stageItems(stage, Transform{}, {});

  std::vector<std::string> said;
  for (const AccessibleElement& e : out.elements) {
    const bool isText = e.kind == AccessibleElement::Kind::text;
    // A countdown is one subject whatever it reads at the instant.
    const std::string subject = e.live ? std::string("countdown") : e.text;
    const std::string key = std::string(name(e.presentation)) + '\n' + subject + '\n' + ratioText(e.contrast);
    if (std::find(said.begin(), said.end(), key) != said.end()) continue;
    said.push_back(key);
    const std::string what = isText
                                 ? "text " + quoteText(e.text) + " (" + sizeText(e.size) + (e.bold ? " bold" : "") + ")"
                                 : (e.text == "progress" ? std::string("the progress fill against its track")
                                                         : "the " + e.text + " graphic");
    if (e.contrast < e.required) {
      // What a reviewer accepts is a pair of colours, whatever text it sets.
      Json figures{{"name", hexColor(e.foreground) + " on " + hexColor(e.background)}, {"shown", e.text}};
      figures["surface"] = std::string(surface);
      figures["contrast"] = std::floor(e.contrast * 100) / 100;
      figures["required"] = e.required;
      figures["foreground"] = hexColor(e.foreground);
      figures["background"] = hexColor(e.background);
      figures["size"] = e.size;
      // Pixels the platform describes in no figure are the model's: what is
      // read on them is worth knowing, never a failure.
      const std::string_view model = infoOf(e.presentation).pixelModel;
      out.diagnostics.push_back(Diagnostic{
          model.empty() ? code("a11y.contrast") : code("a11y.contrast").otherwise(), std::nullopt, e.presentation,
          std::string(label(e.presentation)) + ": " + what + " has a contrast of " + ratioText(e.contrast) +
              " against the pixels behind it (" + hexColor(e.foreground) + " on " + hexColor(e.background) +
              "); it needs " + ratioText(e.required) + (model.empty() ? "" : ", on pixels the model draws"),
          figures, model.empty() ? std::vector<std::string_view>{} : std::vector<std::string_view>{model},
          !model.empty()});
    }
    if (isText && e.size < rules::smallestTextSize - 1e-9) {
      Json small = e.live ? Json{{"name", "countdown"}, {"shown", e.text}} : Json{{"text", e.text}};
      small["size"] = e.size;
      small["smallest"] = rules::smallestTextSize;
      out.diagnostics.push_back(Diagnostic{code("a11y.smallText"), std::nullopt, e.presentation,
                                           std::string(label(e.presentation)) + ": " + what + " is under " +
                                               sizeText(rules::smallestTextSize) + ", hard to read at a glance",
                                           small});
    }
  }
  return out;
}

Json toJson(const AccessibleElement& e) {
  auto rounded = [](double v) { return std::round(v * 100) / 100; };
  Json out{{"kind", e.kind == AccessibleElement::Kind::text ? "text" : "graphic"}, {"text", e.text}};
  if (e.kind == AccessibleElement::Kind::text) {
    out["size"] = rounded(e.size);
    out["bold"] = e.bold;
  }
  out["frame"] = Json{{"x", rounded(e.frame.minX())},
                      {"y", rounded(e.frame.minY())},
                      {"width", rounded(e.frame.size.width)},
                      {"height", rounded(e.frame.size.height)}};
  out["foreground"] = hexColor(e.foreground);
  out["background"] = hexColor(e.background);
  out["contrast"] = rounded(e.contrast);
  out["required"] = e.required;
  return out;
}

} // namespace simulator
