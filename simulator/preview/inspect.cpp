#include "simulator/preview/inspect.hpp"

#include "platform/toolkit/font.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace simulator {

namespace {

namespace ui = platform::toolkit;
using Json = nlohmann::ordered_json;
using ui::Rect;

// A nested stage's points on the stage that draws it.
struct Transform {
  ui::Point offset{};
  double scale = 1;
  Rect operator()(Rect r) const {
    return {{offset.x + r.origin.x * scale, offset.y + r.origin.y * scale},
            {r.size.width * scale, r.size.height * scale}};
  }
  Transform then(const stage::Nested& nested) const {
    return Transform{{offset.x + nested.offset.x * scale, offset.y + nested.offset.y * scale}, scale * nested.scale};
  }
};

// Every content of a stage and of the stages it nests, with where it lies.
void eachContent(const Stage& stage, const Transform& transform,
                 const std::function<void(const stage::Content&, const Transform&)>& visit) {
  for (const StageItem& item : stage.items) {
    if (const auto* content = std::get_if<stage::Content>(&item)) {
      visit(*content, transform);
    } else if (const auto* nested = std::get_if<stage::Nested>(&item); nested && nested->stage) {
      eachContent(*nested->stage, transform.then(*nested), visit);
    }
  }
}

void eachNode(const ui::LaidOutNode& node, const std::function<void(const ui::LaidOutNode&)>& visit) {
  visit(node);
  for (const ui::LaidOutNode& child : node.children)
    eachNode(child, visit);
}

// Two decimals: a frame says where a view is, not how the arithmetic went.
double rounded(double v) { return std::round(v * 100) / 100; }
Json rectJson(Rect r) {
  return Json::array({rounded(r.origin.x), rounded(r.origin.y), rounded(r.size.width), rounded(r.size.height)});
}

std::string_view weightName(std::optional<ui::FontWeight> w) {
  switch (w.value_or(ui::FontWeight::regular)) {
  case ui::FontWeight::regular: return "regular";
  case ui::FontWeight::semibold: return "semibold";
  case ui::FontWeight::bold: return "bold";
  case ui::FontWeight::heavy: return "heavy";
  }
  return "regular";
}

std::string_view designName(std::optional<ui::FontDesign> d) {
  switch (d.value_or(ui::FontDesign::standard)) {
  case ui::FontDesign::standard: return "standard";
  case ui::FontDesign::rounded: return "rounded";
  case ui::FontDesign::monospaced: return "monospaced";
  case ui::FontDesign::serif: return "serif";
  }
  return "standard";
}

Json fontJson(const ui::Font& f) {
  return Json{{"size", rounded(f.size)},
              {"weight", weightName(f.weight)},
              {"design", designName(f.design)},
              {"monospacedDigit", f.monospacedDigit}};
}

// The space between a view's frame and the union of what it holds, when
// there is any on some side: what a padding or a frame larger than its
// content leaves.
std::optional<Json> paddingOf(const ui::LaidOutNode& node, const Transform& t) {
  if (node.children.empty()) return std::nullopt;
  Rect inner = node.children.front().frame;
  for (const ui::LaidOutNode& child : node.children)
    inner = inner.united(child.frame);
  const Rect outer = t(node.frame);
  inner = t(inner);
  const double top = inner.minY() - outer.minY(), leading = inner.minX() - outer.minX();
  const double bottom = outer.maxY() - inner.maxY(), trailing = outer.maxX() - inner.maxX();
  constexpr double least = 0.01;
  if (std::min({top, leading, bottom, trailing}) < -least) return std::nullopt; // content overhangs: no padding
  if (std::max({top, leading, bottom, trailing}) < least) return std::nullopt;
  return Json::array({rounded(top), rounded(leading), rounded(bottom), rounded(trailing)});
}

// A frame that holds one view of the very same frame adds nothing to see.
bool wrapsOnly(const ui::LaidOutNode& node) {
  return std::holds_alternative<ui::drawable::Group>(node.drawable) && node.children.size() == 1 &&
         node.children.front().frame == node.frame;
}

std::string describeNode(const ui::LaidOutNode& node) {
  return std::visit(
      [](const auto& d) -> std::string {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, ui::drawable::Text>) {
          return (d.live ? "the countdown " : "the text ") + quoteText(d.string);
        } else if constexpr (std::is_same_v<T, ui::drawable::Symbol>) {
          return "the symbol " + quoteText(d.systemName);
        } else if constexpr (std::is_same_v<T, ui::drawable::Shape>) {
          return d.kind == ui::ShapeKind::circle ? "a circle" : "a capsule";
        } else if constexpr (std::is_same_v<T, ui::drawable::ProgressBar>) {
          return "the progress bar";
        } else {
          return "a group of views";
        }
      },
      node.drawable);
}

// What a finding names on its presentation: a text (its words, or the
// countdown), a symbol by name, the bar; empty when it names none of them.
struct Named {
  std::string text;
  bool countdown = false;
};
std::optional<Named> subjectOf(const Diagnostic& d) {
  const Json& f = d.figures;
  if (f.contains("name") && f.at("name") == "countdown") return Named{{}, true};
  for (const char* key : {"text", "shown"}) {
    if (f.contains(key) && f.at(key).is_string()) return Named{f.at(key).get<std::string>()};
  }
  return std::nullopt;
}

bool names(const ui::LaidOutNode& node, const Named& subject) {
  if (const auto* text = std::get_if<ui::drawable::Text>(&node.drawable))
    return subject.countdown ? text->live : text->string == subject.text;
  if (const auto* symbol = std::get_if<ui::drawable::Symbol>(&node.drawable))
    return !subject.countdown && symbol->systemName == subject.text;
  if (std::holds_alternative<ui::drawable::ProgressBar>(node.drawable))
    return !subject.countdown && subject.text == "progress";
  if (const auto* shape = std::get_if<ui::drawable::Shape>(&node.drawable))
    return !subject.countdown && shape->kind == ui::ShapeKind::circle && subject.text == "circle";
  return false;
}

} // namespace

Json viewsOf(const Stage& stage) {
  Json views = Json::array();
  eachContent(stage, Transform{}, [&](const stage::Content& content, const Transform& t) {
    if (!content.presentation) return; // the stage's own labels
    const std::string_view presentation = name(*content.presentation);
    eachNode(content.root, [&](const ui::LaidOutNode& node) {
      if (wrapsOnly(node)) return;
      Json view{{"kind", ""}, {"presentation", presentation}, {"frame", rectJson(t(node.frame))}};
      std::visit(
          [&](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, ui::drawable::Text>) {
              view["kind"] = "text";
              view["text"] = d.string;
              view["live"] = d.live;
              view["font"] = fontJson(d.font);
              view["color"] = hexColor(d.color);
            } else if constexpr (std::is_same_v<T, ui::drawable::Symbol>) {
              view["kind"] = "symbol";
              view["symbol"] = d.systemName;
              view["font"] = fontJson(d.font);
              view["color"] = hexColor(d.color);
            } else if constexpr (std::is_same_v<T, ui::drawable::Shape>) {
              view["kind"] = "shape";
              view["shape"] = d.kind == ui::ShapeKind::circle ? "circle" : "capsule";
              view["color"] = hexColor(d.fill);
            } else if constexpr (std::is_same_v<T, ui::drawable::ProgressBar>) {
              view["kind"] = "bar";
              view["filled"] = rounded(d.fraction);
            } else {
              view["kind"] = "group";
              if (auto padding = paddingOf(node, t)) view["padding"] = *padding;
            }
          },
          node.drawable);
      views.push_back(std::move(view));
    });
  });
  return views;
}

Json outlinesOf(const Stage& stage, const Diagnostics& findings) {
  Json outlines = Json::array();
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Diagnostic& d = findings[i];
    if (!d.presentation) continue;
    const std::optional<Named> subject = subjectOf(d);
    std::vector<Rect> named, whole;
    eachContent(stage, Transform{}, [&](const stage::Content& content, const Transform& t) {
      if (content.presentation != d.presentation) return;
      whole.push_back(t(content.root.frame));
      if (!subject) return;
      eachNode(content.root, [&](const ui::LaidOutNode& node) {
        if (names(node, *subject)) named.push_back(t(node.frame));
      });
    });
    const std::vector<Rect>& rects = named.empty() ? whole : named;
    if (rects.empty()) continue;
    Json list = Json::array();
    for (const Rect& r : rects)
      list.push_back(rectJson(r));
    outlines.push_back(Json{{"finding", i}, {"rects", std::move(list)}});
  }
  return outlines;
}

std::optional<std::string> viewAt(const Stage& stage, Rect region) {
  const double x = region.midX(), y = region.midY();
  std::optional<std::string> best;
  double smallest = 0;
  eachContent(stage, Transform{}, [&](const stage::Content& content, const Transform& t) {
    if (!content.presentation) return;
    eachNode(content.root, [&](const ui::LaidOutNode& node) {
      const Rect r = t(node.frame);
      if (x < r.minX() || x > r.maxX() || y < r.minY() || y > r.maxY()) return;
      const double area = r.size.width * r.size.height;
      if (best && area >= smallest) return;
      smallest = area;
      best = describeNode(node) + " (" + std::string(label(*content.presentation)) + ")";
    });
  });
  return best;
}

std::optional<Placement> placementOf(const Stage& stage, const Stage& bare) {
  for (const StageItem& item : stage.items) {
    const auto* nested = std::get_if<stage::Nested>(&item);
    if (!nested || !nested->stage) continue;
    if (nested->stage.get() == &bare) return Placement{nested->offset, nested->scale};
    if (auto inner = placementOf(*nested->stage, bare)) {
      return Placement{
          {nested->offset.x + inner->offset.x * nested->scale, nested->offset.y + inner->offset.y * nested->scale},
          nested->scale * inner->scale};
    }
  }
  return std::nullopt;
}

} // namespace simulator
