#include "simulator/stage/layers.hpp"

#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/stage/stage_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace simulator {

namespace ui = platform::toolkit;
using ui::Rect;

namespace {

constexpr ui::Color clear{0, 0, 0, 0};

// Where a text's glyphs may reach past its box: accents, descenders and
// overhangs stay within half its size.
Rect inkOf(const ui::LaidOutNode& node, const ui::drawable::Text& text) {
  const double margin = text.font.size / 2;
  return Rect{{node.frame.minX() - margin, node.frame.minY() - margin},
              {node.frame.size.width + 2 * margin, node.frame.size.height + 2 * margin}};
}

Rect boundsOf(const ui::Path& path, double spread) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const ui::Path::Element& e : path.elements()) {
    const int points = e.verb == ui::Path::Verb::cubic ? 3 : e.verb == ui::Path::Verb::close ? 0 : 1;
    for (int i = 0; i < points; ++i) {
      x0 = std::min(x0, e.points[i].x);
      y0 = std::min(y0, e.points[i].y);
      x1 = std::max(x1, e.points[i].x);
      y1 = std::max(y1, e.points[i].y);
    }
  }
  if (x0 > x1) return Rect{};
  return Rect{{x0 - spread, y0 - spread}, {x1 - x0 + 2 * spread, y1 - y0 + 2 * spread}};
}

bool overlaps(const Rect& a, const Rect& b) {
  const Rect both = a.intersection(b);
  return both.size.width > 0 && both.size.height > 0;
}

// Walks a stage in drawing order, keeping where the live parts were drawn: a
// part of the base drawn later over one of them would end up under it.
struct Order {
  std::vector<Rect> live;
  bool layered = true;

  void base(const Rect& r) {
    if (std::any_of(live.begin(), live.end(), [&](const Rect& l) { return overlaps(l, r); })) layered = false;
  }

  void node(const ui::LaidOutNode& n) {
    if (const auto* text = std::get_if<ui::drawable::Text>(&n.drawable)) {
      if (text->live) {
        live.push_back(inkOf(n, *text));
      } else if (text->color.alpha > 0) {
        base(inkOf(n, *text));
      }
    } else if (std::holds_alternative<ui::drawable::ProgressBar>(n.drawable)) {
      base(n.frame); // its track
      live.push_back(n.frame);
    } else if (std::holds_alternative<ui::drawable::Symbol>(n.drawable) ||
               std::holds_alternative<ui::drawable::Shape>(n.drawable)) {
      base(n.frame);
    }
    for (const ui::LaidOutNode& child : n.children)
      node(child);
  }
};

// The base: the countdowns not drawn, the bars empty.
void baseOf(ui::LaidOutNode& n) {
  if (auto* text = std::get_if<ui::drawable::Text>(&n.drawable); text && text->live) text->color = clear;
  if (auto* bar = std::get_if<ui::drawable::ProgressBar>(&n.drawable)) bar->fraction = 0;
  for (ui::LaidOutNode& child : n.children)
    baseOf(child);
}

// The live layer: only the countdowns and the fills, in their places and
// clips; a fill over a clear track is the fill as the whole draws it.
void liveOf(ui::LaidOutNode& n) {
  if (auto* text = std::get_if<ui::drawable::Text>(&n.drawable); text && !text->live) text->color = clear;
  if (auto* symbol = std::get_if<ui::drawable::Symbol>(&n.drawable)) symbol->color = clear;
  if (auto* shape = std::get_if<ui::drawable::Shape>(&n.drawable)) shape->fill = clear;
  if (auto* bar = std::get_if<ui::drawable::ProgressBar>(&n.drawable)) bar->track = clear;
  for (ui::LaidOutNode& child : n.children)
    liveOf(child);
}

class Writer : public detail::KeyBytes {
public:
  void rect(const Rect& r) {
    for (double v : {r.minX(), r.minY(), r.size.width, r.size.height})
      number(v);
  }
  void font(const ui::Font& f) {
    number(f.size);
    number(f.weight ? static_cast<double>(*f.weight) : -1);
    number(f.design ? static_cast<double>(*f.design) : -1);
    number(f.monospacedDigit ? 1 : 0);
  }

  void node(const ui::LaidOutNode& n) {
    tag('(');
    rect(n.frame);
    if (n.clip) {
      tag('c');
      number(static_cast<double>(n.clip->shape));
      number(static_cast<double>(n.clip->style));
    }
    std::visit(*this, n.drawable);
    for (const ui::LaidOutNode& child : n.children)
      node(child);
    tag(')');
  }
  void operator()(const ui::drawable::Group&) { tag('g'); }
  void operator()(const ui::drawable::Text& t) {
    // A clear text draws nothing, whatever it says (a countdown in the base).
    if (t.color.alpha <= 0) return tag('x');
    tag('t');
    text(t.string);
    color(t.color);
    font(t.font);
    number(t.live ? 1 : 0);
    // The layout decides the glyphs and where they go: its lines say where it
    // wrapped or was cut, and it is named by where it is, so two layouts that
    // agree in all of this but differ otherwise are never taken for each other.
    text(std::to_string(reinterpret_cast<std::uintptr_t>(t.layout.get())));
    if (t.layout) {
      number(t.layout->size().width);
      number(t.layout->size().height);
      for (const std::string& line : t.layout->lines())
        text(line);
    }
  }
  void operator()(const ui::drawable::Symbol& s) {
    tag('s');
    text(s.systemName);
    font(s.font);
    color(s.color);
  }
  void operator()(const ui::drawable::Shape& s) {
    tag('h');
    number(static_cast<double>(s.kind));
    number(static_cast<double>(s.style));
    color(s.fill);
  }
  void operator()(const ui::drawable::ProgressBar& b) {
    tag('p');
    number(b.fraction);
    color(b.track);
    color(b.fill);
    number(b.fillsFromRight ? 1 : 0);
  }

  void stage(const Stage& s) {
    number(s.size.width);
    number(s.size.height);
    for (const StageItem& item : s.items) {
      if (const auto* fill = std::get_if<stage::Fill>(&item)) {
        tag('F');
        path(fill->path);
        color(fill->color);
      } else if (const auto* stroke = std::get_if<stage::Stroke>(&item)) {
        tag('S');
        path(stroke->path);
        color(stroke->color);
        number(stroke->width);
      } else if (const auto* blend = std::get_if<stage::Blend>(&item)) {
        tag('B');
        path(blend->path);
        color(blend->color);
        number(static_cast<double>(blend->mode));
      } else if (const auto* nested = std::get_if<stage::Nested>(&item)) {
        tag('N');
        number(nested->offset.x);
        number(nested->offset.y);
        number(nested->scale);
        stage(*nested->stage);
        tag('n');
      } else {
        const auto& content = std::get<stage::Content>(item);
        tag('C');
        number(static_cast<double>(content.clips.size()));
        for (const ui::Path& clip : content.clips)
          path(clip);
        node(content.root);
      }
    }
  }
};

} // namespace

std::optional<StageLayers> splitLive(const Stage& stage) {
  Order order;
  for (const StageItem& item : stage.items) {
    if (std::holds_alternative<stage::Blend>(item) || std::holds_alternative<stage::Nested>(item)) return std::nullopt;
    if (const auto* fill = std::get_if<stage::Fill>(&item)) {
      if (fill->color.alpha > 0) order.base(boundsOf(fill->path, 1));
    } else if (const auto* stroke = std::get_if<stage::Stroke>(&item)) {
      if (stroke->color.alpha > 0) order.base(boundsOf(stroke->path, stroke->width / 2 + 1));
    } else if (const auto* content = std::get_if<stage::Content>(&item)) {
      order.node(content->root);
    }
  }
  if (!order.layered || order.live.empty()) return std::nullopt;

  StageLayers layers{stage, Stage{}};
  layers.live.size = stage.size;
  for (StageItem& item : layers.base.items) {
    if (auto* content = std::get_if<stage::Content>(&item)) baseOf(content->root);
  }
  for (const StageItem& item : stage.items) {
    if (const auto* content = std::get_if<stage::Content>(&item)) {
      stage::Content live = *content;
      liveOf(live.root);
      layers.live.items.push_back(std::move(live));
    }
  }
  return layers;
}

std::string fingerprint(const Stage& stage) {
  Writer writer;
  writer.stage(stage);
  return writer.take();
}

} // namespace simulator
