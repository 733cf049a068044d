#include "platform/toolkit/dump.hpp"

#include "platform/system/date.hpp"
#include "platform/system/names.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/overloaded.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::toolkit {

using Json = nlohmann::ordered_json;

namespace {

constexpr system::Named<FontWeight> weightNames[] = {{FontWeight::regular, "regular"},
                                                     {FontWeight::semibold, "semibold"},
                                                     {FontWeight::bold, "bold"},
                                                     {FontWeight::heavy, "heavy"}};
constexpr system::Named<FontDesign> designNames[] = {{FontDesign::standard, "default"},
                                                     {FontDesign::rounded, "rounded"},
                                                     {FontDesign::monospaced, "monospaced"},
                                                     {FontDesign::serif, "serif"}};

std::string weightName(FontWeight w) { return std::string(system::nameIn(weightNames, w)); }
std::string designName(FontDesign d) { return std::string(system::nameIn(designNames, d)); }

std::string styleName(RoundedCornerStyle s) { return s == RoundedCornerStyle::continuous ? "continuous" : "circular"; }

std::string shapeName(ShapeKind k) { return k == ShapeKind::capsule ? "Capsule" : "Circle"; }

template <class T, class F> Json optional(const std::optional<T>& value, F&& write) {
  return value ? Json(write(*value)) : Json(nullptr);
}

Json colorOrNull(const std::optional<Color>& c) {
  return optional(c, [](Color v) { return toJson(v); });
}

Json intervalJson(const system::ClosedDateRange& r) {
  return Json{{"lower", r.lower.timeIntervalSinceReferenceDate()}, {"upper", r.upper.timeIntervalSinceReferenceDate()}};
}

Json attributesJson(const std::vector<TextAttribute>& attributes) {
  Json out = Json::array();
  for (const TextAttribute& a : attributes) {
    std::visit(Overloaded{
                   [&](const attribute::Font& f) {
                     out.push_back(Json{{"font", toJson(f.font)}});
                   },
                   [&](const attribute::ForegroundColor& c) {
                     out.push_back(Json{{"foregroundColor", toJson(c.color)}});
                   },
                   [&](const attribute::Tracking& t) {
                     out.push_back(Json{{"tracking", t.length}});
                   },
               },
               a);
  }
  return out;
}

} // namespace

Json toJson(const Modifier& m) {
  return std::visit(
      Overloaded{
          [](const modifier::Padding& p) {
            return Json{{"padding", Json{{"edges", name(p.edges)}, {"length", p.length}}}};
          },
          [](const modifier::Frame& f) {
            return Json{{"frame", Json{{"width", lengthToJson(f.width)},
                                       {"height", lengthToJson(f.height)},
                                       {"alignment", name(f.alignment)}}}};
          },
          [](const modifier::FlexibleFrame& f) {
            return Json{{"flexibleFrame", Json{{"minWidth", lengthToJson(f.minWidth)},
                                               {"idealWidth", lengthToJson(f.idealWidth)},
                                               {"maxWidth", lengthToJson(f.maxWidth)},
                                               {"minHeight", lengthToJson(f.minHeight)},
                                               {"idealHeight", lengthToJson(f.idealHeight)},
                                               {"maxHeight", lengthToJson(f.maxHeight)},
                                               {"alignment", name(f.alignment)}}}};
          },
          [](const modifier::FixedSize& f) {
            return Json{{"fixedSize", Json{{"horizontal", f.horizontal}, {"vertical", f.vertical}}}};
          },
          [](const modifier::Background& b) {
            return Json{{"background", Json{{"alignment", name(b.alignment)}, {"content", toJson(*b.content)}}}};
          },
          [](const modifier::Overlay& o) {
            return Json{{"overlay", Json{{"alignment", name(o.alignment)}, {"content", toJson(*o.content)}}}};
          },
          [](const modifier::ClipShape& c) {
            return Json{{"clipShape", Json{{"shape", shapeName(c.shape)}, {"style", styleName(c.style)}}}};
          },
          [](const modifier::Hidden&) {
            return Json{{"hidden", true}};
          },
          [](const modifier::LineLimit& l) {
            return Json{{"lineLimit", optional(l.lines, [](std::int64_t n) { return n; })}};
          },
          [](const modifier::MinimumScaleFactor& s) {
            return Json{{"minimumScaleFactor", s.factor}};
          },
          [](const modifier::MultilineTextAlignment& a) {
            return Json{{"multilineTextAlignment", name(a.alignment)}};
          },
          [](const modifier::Font& f) {
            return Json{{"font", optional(f.font, [](Font v) { return toJson(v); })}};
          },
          [](const modifier::ForegroundColor& c) {
            return Json{{"foregroundColor", colorOrNull(c.color)}};
          },
          [](const modifier::Tint& c) {
            return Json{{"tint", colorOrNull(c.color)}};
          },
          [](const modifier::ProgressViewStyle&) {
            return Json{{"progressViewStyle", "linear"}};
          },
          [](const modifier::Custom& c) {
            Json out = Json::object();
            out[std::string(c.value->name())] = c.value->dumpValue();
            return out;
          },
      },
      m);
}

namespace {

Json childrenJson(const std::vector<std::shared_ptr<const Node>>& children) {
  Json out = Json::array();
  for (const auto& c : children)
    out.push_back(toJson(*c));
  return out;
}

Json contentJson(const Content& content) {
  return std::visit(
      Overloaded{
          [](const content::Text& t) {
            Json out;
            if (const auto* verbatim = std::get_if<std::string>(&t.source)) {
              out = Json{{"view", "Text"}, {"verbatim", *verbatim}};
            } else {
              const auto& timer = std::get<TimerInterval>(t.source);
              out = Json{{"view", "TimerText"},
                         {"timerInterval", intervalJson(timer.range)},
                         {"pauseTime",
                          optional(timer.pauseTime, [](system::Date d) { return d.timeIntervalSinceReferenceDate(); })},
                         {"countsDown", timer.countsDown},
                         {"showsHours", timer.showsHours}};
            }
            if (!t.attributes.empty()) out["attributes"] = attributesJson(t.attributes);
            return out;
          },
          [](const content::Image& i) {
            return Json{{"view", "Image"}, {"systemName", i.systemName}};
          },
          [](const content::Spacer& s) {
            return Json{{"view", "Spacer"}, {"minLength", lengthToJson(s.minLength)}};
          },
          [](const content::Shape& s) {
            if (s.kind == ShapeKind::circle) return Json{{"view", "Circle"}, {"fill", colorOrNull(s.fill)}};
            return Json{{"view", "Capsule"}, {"style", styleName(s.style)}, {"fill", colorOrNull(s.fill)}};
          },
          [](const content::ProgressView& p) {
            return Json{{"view", "ProgressView"},
                        {"timerInterval", intervalJson(p.interval.range)},
                        {"countsDown", p.interval.countsDown},
                        {"label", toJson(*p.label)},
                        {"currentValueLabel", toJson(*p.currentValueLabel)}};
          },
          [](const content::Empty&) {
            return Json{{"view", "EmptyView"}};
          },
          [](const content::Stack& s) {
            const bool horizontal = s.axis == content::Axis::horizontal;
            return Json{{"view", horizontal ? "HStack" : "VStack"},
                        {"alignment", horizontal ? name(s.alignment.vertical) : name(s.alignment.horizontal)},
                        {"spacing", lengthToJson(s.spacing)},
                        {"children", childrenJson(s.children)}};
          },
          [](const content::ZStack& z) {
            return Json{{"view", "ZStack"}, {"alignment", name(z.alignment)}, {"children", childrenJson(z.children)}};
          },
          [](const content::Component& c) {
            return Json{{"view", c.name}, {"fields", c.fields ? c.fields() : Json(nullptr)}, {"body", toJson(*c.body)}};
          },
      },
      content);
}

} // namespace

Json toJson(const View& view) { return toJson(view.node()); }

Json toJson(const Node& node) {
  Json out = contentJson(node.content);
  if (!node.modifiers.empty()) {
    Json mods = Json::array();
    for (const Modifier& m : node.modifiers)
      mods.push_back(toJson(m));
    out["modifiers"] = std::move(mods);
  }
  return out;
}

Json toJson(Font font) {
  return Json{{"size", font.size},
              {"weight", optional(font.weight, weightName)},
              {"design", optional(font.design, designName)},
              {"monospacedDigit", font.monospacedDigit}};
}

Json toJson(Color color) {
  return Json{{"red", color.red}, {"green", color.green}, {"blue", color.blue}, {"opacity", color.alpha}};
}

Json lengthToJson(std::optional<double> length) {
  if (!length) return nullptr;
  if (std::isinf(*length)) return *length > 0 ? "infinity" : "-infinity";
  return *length;
}

} // namespace platform::toolkit
