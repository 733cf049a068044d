#pragma once

#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The headless view tree. A view is a cheap handle to an immutable node; a
// node records what the author wrote (its kind and arguments, a text's own
// attributes, and its modifiers in the order applied) and nothing that layout
// computes.
namespace platform::toolkit {

class View;
struct Node;

enum class RoundedCornerStyle { circular, continuous };
enum class ShapeKind { circle, capsule };

// A date range that a live view counts over, with the toolkit's arguments.
struct TimerInterval {
  system::ClosedDateRange range;
  std::optional<system::Date> pauseTime;
  bool countsDown = true;
  bool showsHours = true;
};

namespace attribute {
struct Font {
  toolkit::Font font;
};
struct ForegroundColor {
  Color color;
};
struct Tracking {
  double length;
};
} // namespace attribute
using TextAttribute = std::variant<attribute::Font, attribute::ForegroundColor, attribute::Tracking>;

namespace content {
struct Text {
  // Verbatim text, or the live countdown over a range.
  std::variant<std::string, TimerInterval> source;
  std::vector<TextAttribute> attributes;
};
struct Image {
  std::string systemName;
};
struct Spacer {
  std::optional<double> minLength;
};
struct Shape {
  ShapeKind kind = ShapeKind::circle;
  RoundedCornerStyle style = RoundedCornerStyle::continuous;
  std::optional<Color> fill;
};
struct ProgressView {
  TimerInterval interval;
  std::shared_ptr<const Node> label;
  std::shared_ptr<const Node> currentValueLabel;
};
struct Empty {};
enum class Axis { horizontal, vertical };
// HStack and VStack. Only the cross-axis half of the alignment applies.
struct Stack {
  Axis axis = Axis::vertical;
  Alignment alignment;
  std::optional<double> spacing;
  std::vector<std::shared_ptr<const Node>> children;
};
struct ZStack {
  Alignment alignment;
  std::vector<std::shared_ptr<const Node>> children;
};
// A component: its name, its fields as written for the dump, and its body.
// The fields are written only when a dump asks: building views for layout
// never reads them.
struct Component {
  // A component's name is a constant of its type, which outlives every view.
  std::string_view name;
  std::function<nlohmann::ordered_json()> fields;
  std::shared_ptr<const Node> body;
};
} // namespace content

using Content = std::variant<content::Text, content::Image, content::Spacer, content::Shape, content::ProgressView,
                             content::Empty, content::Stack, content::ZStack, content::Component>;

namespace modifier {
struct Padding {
  EdgeSet edges;
  double length;
};
struct Frame {
  std::optional<double> width;
  std::optional<double> height;
  Alignment alignment;
};
struct FlexibleFrame {
  std::optional<double> minWidth, idealWidth, maxWidth;
  std::optional<double> minHeight, idealHeight, maxHeight;
  Alignment alignment;
};
struct FixedSize {
  bool horizontal = true;
  bool vertical = true;
};
struct Background {
  Alignment alignment;
  std::shared_ptr<const Node> content;
};
struct Overlay {
  Alignment alignment;
  std::shared_ptr<const Node> content;
};
struct ClipShape {
  ShapeKind shape = ShapeKind::capsule;
  RoundedCornerStyle style = RoundedCornerStyle::continuous;
};
struct Hidden {};
struct LineLimit {
  std::optional<std::int64_t> lines;
};
struct MinimumScaleFactor {
  double factor;
};
struct MultilineTextAlignment {
  TextAlignment alignment;
};
struct Font {
  std::optional<toolkit::Font> font;
};
struct ForegroundColor {
  std::optional<Color> color;
};
struct Tint {
  std::optional<Color> color;
};
enum class ProgressStyle { linear };
struct ProgressViewStyle {
  ProgressStyle style = ProgressStyle::linear;
};
// The activity host's own modifiers.
struct ActivityBackgroundTint {
  std::optional<Color> color;
};
struct ActivitySystemActionForegroundColor {
  std::optional<Color> color;
};
// Held by pointer: a URL is several strings, and a modifier is copied and
// moved with its view.
struct WidgetURL {
  std::shared_ptr<const system::URL> url; // null: none
  static WidgetURL of(std::optional<system::URL> url) {
    return WidgetURL{url ? std::make_shared<const system::URL>(std::move(*url)) : nullptr};
  }
};
struct KeylineTint {
  std::optional<Color> color;
};
} // namespace modifier

using Modifier =
    std::variant<modifier::Padding, modifier::Frame, modifier::FlexibleFrame, modifier::FixedSize, modifier::Background,
                 modifier::Overlay, modifier::ClipShape, modifier::Hidden, modifier::LineLimit,
                 modifier::MinimumScaleFactor, modifier::MultilineTextAlignment, modifier::Font,
                 modifier::ForegroundColor, modifier::Tint, modifier::ProgressViewStyle,
                 modifier::ActivityBackgroundTint, modifier::ActivitySystemActionForegroundColor, modifier::WidgetURL,
                 modifier::KeylineTint>;

struct Node {
  Content content;
  // In the order applied: the first wraps the content, the last is outermost.
  std::vector<Modifier> modifiers;
};

// The modifiers every view has. Each returns a new view that wraps the old.
// On a view nobody else holds (a temporary, or one moved from) the modifier
// is added to its node in place instead of copying the node.
template <class Derived>
class ViewModifiers {
public:
  View padding(EdgeSet edges, double length) const&;
  View padding(EdgeSet edges, double length) &&;
  View padding(double length) const&;
  View padding(double length) &&;
  View frame(std::optional<double> width, std::optional<double> height,
             Alignment alignment = Alignment::center()) const&;
  View frame(std::optional<double> width, std::optional<double> height,
             Alignment alignment = Alignment::center()) &&;
  View frame(const modifier::FlexibleFrame& bounds) const&;
  View frame(const modifier::FlexibleFrame& bounds) &&;
  View fixedSize(bool horizontal = true, bool vertical = true) const&;
  View fixedSize(bool horizontal = true, bool vertical = true) &&;
  View background(Alignment alignment, const View& content) const&;
  View background(Alignment alignment, const View& content) &&;
  View overlay(Alignment alignment, const View& content) const&;
  View overlay(Alignment alignment, const View& content) &&;
  View clipShape(ShapeKind shape, RoundedCornerStyle style = RoundedCornerStyle::continuous) const&;
  View clipShape(ShapeKind shape, RoundedCornerStyle style = RoundedCornerStyle::continuous) &&;
  View hidden() const&;
  View hidden() &&;
  View lineLimit(std::optional<std::int64_t> lines) const&;
  View lineLimit(std::optional<std::int64_t> lines) &&;
  View minimumScaleFactor(double factor) const&;
  View minimumScaleFactor(double factor) &&;
  View multilineTextAlignment(TextAlignment alignment) const&;
  View multilineTextAlignment(TextAlignment alignment) &&;
  View font(std::optional<Font> font) const&;
  View font(std::optional<Font> font) &&;
  View foregroundColor(std::optional<Color> color) const&;
  View foregroundColor(std::optional<Color> color) &&;
  View tint(std::optional<Color> color) const&;
  View tint(std::optional<Color> color) &&;
  View progressViewStyle(modifier::ProgressStyle style) const&;
  View progressViewStyle(modifier::ProgressStyle style) &&;
  View activityBackgroundTint(std::optional<Color> color) const&;
  View activityBackgroundTint(std::optional<Color> color) &&;
  View activitySystemActionForegroundColor(std::optional<Color> color) const&;
  View activitySystemActionForegroundColor(std::optional<Color> color) &&;
  View widgetURL(std::optional<system::URL> url) const&;
  View widgetURL(std::optional<system::URL> url) &&;

private:
  View apply(Modifier m) const&;
  View apply(Modifier m) &&;
};

class View;

// A component is a value with `static constexpr name`, `View body() const`
// and `fields()` (how its fields are written in the dump).
template <class C>
concept Component = requires(const C& c) {
  { C::name } -> std::convertible_to<std::string_view>;
  { c.fields() } -> std::convertible_to<nlohmann::ordered_json>;
  c.body();
};

class View : public ViewModifiers<View> {
public:
  // EmptyView.
  View();
  explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  explicit View(Content content);

  // Components become named nodes that keep their body, and a copy of the
  // component to write its fields should a dump ask for them.
  template <Component C>
  View(C component) // NOLINT(google-explicit-constructor): components stand where views do
      : View(componentContent(std::move(component))) {}

  const Node& node() const { return *node_; }
  const std::shared_ptr<const Node>& shared() const { return node_; }
  View modified(Modifier m) const&;
  View modified(Modifier m) &&;
  const View& asView() const& { return *this; }
  View asView() && { return std::move(*this); }

private:
  struct Made {};
  View(std::shared_ptr<Node> node, Made);

  template <class C>
  static Content componentContent(C component) {
    std::shared_ptr<const Node> body = View(component.body()).node_;
    return content::Component{std::string_view(C::name),
                              [c = std::move(component)] { return nlohmann::ordered_json(c.fields()); },
                              std::move(body)};
  }

  std::shared_ptr<const Node> node_;
  // Whether this view's own constructors made the node, as a node that is
  // not itself const: only then may it be changed in place, and only while
  // this view is its one holder. A node handed in from outside may be const.
  bool madeHere_ = false;
};

template <class Derived>
View ViewModifiers<Derived>::apply(Modifier m) const& {
  return static_cast<const Derived&>(*this).asView().modified(std::move(m));
}
template <class Derived>
View ViewModifiers<Derived>::apply(Modifier m) && {
  return static_cast<Derived&&>(*this).asView().modified(std::move(m));
}

template <class Derived>
View ViewModifiers<Derived>::padding(EdgeSet edges, double length) const& {
  return apply(modifier::Padding{edges, length});
}
template <class Derived>
View ViewModifiers<Derived>::padding(EdgeSet edges, double length) && {
  return std::move(*this).apply(modifier::Padding{edges, length});
}
template <class Derived>
View ViewModifiers<Derived>::padding(double length) const& {
  return apply(modifier::Padding{EdgeSet::all(), length});
}
template <class Derived>
View ViewModifiers<Derived>::padding(double length) && {
  return std::move(*this).apply(modifier::Padding{EdgeSet::all(), length});
}
template <class Derived>
View ViewModifiers<Derived>::frame(std::optional<double> width, std::optional<double> height,
                                   Alignment alignment) const& {
  return apply(modifier::Frame{width, height, alignment});
}
template <class Derived>
View ViewModifiers<Derived>::frame(std::optional<double> width, std::optional<double> height,
                                   Alignment alignment) && {
  return std::move(*this).apply(modifier::Frame{width, height, alignment});
}
template <class Derived>
View ViewModifiers<Derived>::frame(const modifier::FlexibleFrame& bounds) const& {
  return apply(bounds);
}
template <class Derived>
View ViewModifiers<Derived>::frame(const modifier::FlexibleFrame& bounds) && {
  return std::move(*this).apply(bounds);
}
template <class Derived>
View ViewModifiers<Derived>::fixedSize(bool horizontal, bool vertical) const& {
  return apply(modifier::FixedSize{horizontal, vertical});
}
template <class Derived>
View ViewModifiers<Derived>::fixedSize(bool horizontal, bool vertical) && {
  return std::move(*this).apply(modifier::FixedSize{horizontal, vertical});
}
template <class Derived>
View ViewModifiers<Derived>::background(Alignment alignment, const View& content) const& {
  return apply(modifier::Background{alignment, content.shared()});
}
template <class Derived>
View ViewModifiers<Derived>::background(Alignment alignment, const View& content) && {
  return std::move(*this).apply(modifier::Background{alignment, content.shared()});
}
template <class Derived>
View ViewModifiers<Derived>::overlay(Alignment alignment, const View& content) const& {
  return apply(modifier::Overlay{alignment, content.shared()});
}
template <class Derived>
View ViewModifiers<Derived>::overlay(Alignment alignment, const View& content) && {
  return std::move(*this).apply(modifier::Overlay{alignment, content.shared()});
}
template <class Derived>
View ViewModifiers<Derived>::clipShape(ShapeKind shape, RoundedCornerStyle style) const& {
  return apply(modifier::ClipShape{shape, style});
}
template <class Derived>
View ViewModifiers<Derived>::clipShape(ShapeKind shape, RoundedCornerStyle style) && {
  return std::move(*this).apply(modifier::ClipShape{shape, style});
}
template <class Derived>
View ViewModifiers<Derived>::hidden() const& {
  return apply(modifier::Hidden{});
}
template <class Derived>
View ViewModifiers<Derived>::hidden() && {
  return std::move(*this).apply(modifier::Hidden{});
}
template <class Derived>
View ViewModifiers<Derived>::lineLimit(std::optional<std::int64_t> lines) const& {
  return apply(modifier::LineLimit{lines});
}
template <class Derived>
View ViewModifiers<Derived>::lineLimit(std::optional<std::int64_t> lines) && {
  return std::move(*this).apply(modifier::LineLimit{lines});
}
template <class Derived>
View ViewModifiers<Derived>::minimumScaleFactor(double factor) const& {
  return apply(modifier::MinimumScaleFactor{factor});
}
template <class Derived>
View ViewModifiers<Derived>::minimumScaleFactor(double factor) && {
  return std::move(*this).apply(modifier::MinimumScaleFactor{factor});
}
template <class Derived>
View ViewModifiers<Derived>::multilineTextAlignment(TextAlignment alignment) const& {
  return apply(modifier::MultilineTextAlignment{alignment});
}
template <class Derived>
View ViewModifiers<Derived>::multilineTextAlignment(TextAlignment alignment) && {
  return std::move(*this).apply(modifier::MultilineTextAlignment{alignment});
}
template <class Derived>
View ViewModifiers<Derived>::font(std::optional<Font> font) const& {
  return apply(modifier::Font{font});
}
template <class Derived>
View ViewModifiers<Derived>::font(std::optional<Font> font) && {
  return std::move(*this).apply(modifier::Font{font});
}
template <class Derived>
View ViewModifiers<Derived>::foregroundColor(std::optional<Color> color) const& {
  return apply(modifier::ForegroundColor{color});
}
template <class Derived>
View ViewModifiers<Derived>::foregroundColor(std::optional<Color> color) && {
  return std::move(*this).apply(modifier::ForegroundColor{color});
}
template <class Derived>
View ViewModifiers<Derived>::tint(std::optional<Color> color) const& {
  return apply(modifier::Tint{color});
}
template <class Derived>
View ViewModifiers<Derived>::tint(std::optional<Color> color) && {
  return std::move(*this).apply(modifier::Tint{color});
}
template <class Derived>
View ViewModifiers<Derived>::progressViewStyle(modifier::ProgressStyle style) const& {
  return apply(modifier::ProgressViewStyle{style});
}
template <class Derived>
View ViewModifiers<Derived>::progressViewStyle(modifier::ProgressStyle style) && {
  return std::move(*this).apply(modifier::ProgressViewStyle{style});
}
template <class Derived>
View ViewModifiers<Derived>::activityBackgroundTint(std::optional<Color> color) const& {
  return apply(modifier::ActivityBackgroundTint{color});
}
template <class Derived>
View ViewModifiers<Derived>::activityBackgroundTint(std::optional<Color> color) && {
  return std::move(*this).apply(modifier::ActivityBackgroundTint{color});
}
template <class Derived>
View ViewModifiers<Derived>::activitySystemActionForegroundColor(std::optional<Color> color) const& {
  return apply(modifier::ActivitySystemActionForegroundColor{color});
}
template <class Derived>
View ViewModifiers<Derived>::activitySystemActionForegroundColor(std::optional<Color> color) && {
  return std::move(*this).apply(modifier::ActivitySystemActionForegroundColor{color});
}
template <class Derived>
View ViewModifiers<Derived>::widgetURL(std::optional<system::URL> url) const& {
  return apply(modifier::WidgetURL::of(std::move(url)));
}
template <class Derived>
View ViewModifiers<Derived>::widgetURL(std::optional<system::URL> url) && {
  return std::move(*this).apply(modifier::WidgetURL::of(std::move(url)));
}

} // namespace platform::toolkit
