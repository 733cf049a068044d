#pragma once

#include "platform/system/date.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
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

// What another layer, a host say, sets on the views it is given and reads
// back from them: layout and drawing pass over it, and the dump writes it as
// {name: its value}.
class CustomModifier {
public:
  virtual ~CustomModifier() = default;
  virtual std::string_view name() const = 0;
  virtual nlohmann::ordered_json dumpValue() const = 0;
};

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
// A modifier the toolkit carries without knowing what it means. Held by
// pointer: its type is its definer's, and a modifier is copied with its view.
struct Custom {
  template <std::derived_from<CustomModifier> M>
  Custom(M custom) // NOLINT(google-explicit-constructor): stands where its value does
      : value(std::make_shared<const M>(std::move(custom))) {}
  std::shared_ptr<const CustomModifier> value;
};
} // namespace modifier

using Modifier =
    std::variant<modifier::Padding, modifier::Frame, modifier::FlexibleFrame, modifier::FixedSize, modifier::Background,
                 modifier::Overlay, modifier::ClipShape, modifier::Hidden, modifier::LineLimit,
                 modifier::MinimumScaleFactor, modifier::MultilineTextAlignment, modifier::Font,
                 modifier::ForegroundColor, modifier::Tint, modifier::ProgressViewStyle, modifier::Custom>;

struct Node {
  Content content;
  // In the order applied: the first wraps the content, the last is outermost.
  std::vector<Modifier> modifiers;
};

// The last applied of the custom modifiers of type M, or null.
template <std::derived_from<CustomModifier> M> const M* lastCustom(const std::vector<Modifier>& modifiers) {
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
    const auto* custom = std::get_if<modifier::Custom>(&*m);
    if (const auto* found = custom ? dynamic_cast<const M*>(custom->value.get()) : nullptr) return found;
  }
  return nullptr;
}

// View, for ViewModifiers to name through its parameter.
template <class> struct ViewNamedFor { using type = View; };

// Each modifier is a pair of members that differ only in how they reach
// apply(): one for a view others may hold, one for a view nobody else does.
// C++20 has no way to write a member once for both value categories of *this
// (C++23's explicit object parameter is that way), and a single forwarding
// template would lose the overloads and default arguments callers write, so
// this macro spells both from one line: the member's name, its parameters in
// parentheses, then the modifier it adds. It lives only as long as the class.
#define PLATFORM_TOOLKIT_VIEW_MODIFIER(NAME, PARAMETERS, ...)                                                          \
  ViewType NAME PARAMETERS const& { return apply(__VA_ARGS__); }                                                       \
  ViewType NAME PARAMETERS&& { return std::move(*this).apply(__VA_ARGS__); }

// The modifiers every view has. Each returns a new view that wraps the old.
// On a view nobody else holds (a temporary, or one moved from) the modifier
// is added to its node in place instead of copying the node.
template <class Derived> class ViewModifiers {
  // View is incomplete until it has derived from this class. Named through
  // Derived, it is looked into only once a member is used, and complete by then.
  using ViewType = typename ViewNamedFor<Derived>::type;

public:
  PLATFORM_TOOLKIT_VIEW_MODIFIER(padding, (EdgeSet edges, double length), modifier::Padding{edges, length})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(padding, (double length), modifier::Padding{EdgeSet::all(), length})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(frame,
                                 (std::optional<double> width, std::optional<double> height,
                                  Alignment alignment = Alignment::center()),
                                 modifier::Frame{width, height, alignment})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(frame, (const modifier::FlexibleFrame& bounds), bounds)
  PLATFORM_TOOLKIT_VIEW_MODIFIER(fixedSize, (bool horizontal = true, bool vertical = true),
                                 modifier::FixedSize{horizontal, vertical})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(background, (Alignment alignment, const ViewType& content),
                                 modifier::Background{alignment, content.shared()})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(overlay, (Alignment alignment, const ViewType& content),
                                 modifier::Overlay{alignment, content.shared()})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(clipShape,
                                 (ShapeKind shape, RoundedCornerStyle style = RoundedCornerStyle::continuous),
                                 modifier::ClipShape{shape, style})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(hidden, (), modifier::Hidden{})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(lineLimit, (std::optional<std::int64_t> lines), modifier::LineLimit{lines})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(minimumScaleFactor, (double factor), modifier::MinimumScaleFactor{factor})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(multilineTextAlignment, (TextAlignment alignment),
                                 modifier::MultilineTextAlignment{alignment})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(font, (std::optional<Font> font), modifier::Font{font})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(foregroundColor, (std::optional<Color> color), modifier::ForegroundColor{color})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(tint, (std::optional<Color> color), modifier::Tint{color})
  PLATFORM_TOOLKIT_VIEW_MODIFIER(progressViewStyle, (modifier::ProgressStyle style), modifier::ProgressViewStyle{style})
  // A custom modifier, handed over as its value.
  PLATFORM_TOOLKIT_VIEW_MODIFIER(modifier, (modifier::Custom custom), std::move(custom))

private:
  ViewType apply(Modifier m) const& { return static_cast<const Derived&>(*this).asView().modified(std::move(m)); }
  ViewType apply(Modifier m) && { return static_cast<Derived&&>(*this).asView().modified(std::move(m)); }
};

#undef PLATFORM_TOOLKIT_VIEW_MODIFIER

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

  template <class C> static Content componentContent(C component) {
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

} // namespace platform::toolkit
