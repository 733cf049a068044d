#include "platform/toolkit/layout.hpp"

#include "platform/toolkit/layout_text.hpp"
#include "platform/toolkit/overloaded.hpp"
#include "platform/toolkit/symbols.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace platform::toolkit {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The platform's values for what an author leaves out.
constexpr double kDefaultStackSpacing = 8;
constexpr double kDefaultSpacerLength = 8;
constexpr double kShapeIdealLength = 10;
constexpr double kProgressBarHeight = 4;
constexpr Color kDefaultTint = Color::sRGB(0, 0.48, 1);
constexpr Color kProgressTrack = Color::white().opacity(0.2);

// The stack a view is a direct child of: a Spacer grows along that axis only.
enum class StackAxis : std::uint8_t { none, horizontal, vertical };

using content::Axis;

double along(Size s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
double across(Size s, Axis a) { return a == Axis::horizontal ? s.height : s.width; }
std::optional<double> along(ProposedSize p, Axis a) { return a == Axis::horizontal ? p.width : p.height; }
std::optional<double> across(ProposedSize p, Axis a) { return a == Axis::horizontal ? p.height : p.width; }
ProposedSize proposalOn(Axis a, std::optional<double> alongLength, std::optional<double> acrossLength) {
  return a == Axis::horizontal ? ProposedSize{alongLength, acrossLength} : ProposedSize{acrossLength, alongLength};
}
Point pointOn(Axis a, double alongPosition, double acrossPosition) {
  return a == Axis::horizontal ? Point{alongPosition, acrossPosition} : Point{acrossPosition, alongPosition};
}

double fraction(HorizontalAlignment a) {
  switch (a) {
  case HorizontalAlignment::leading: return 0;
  case HorizontalAlignment::center: return 0.5;
  case HorizontalAlignment::trailing: return 1;
  }
  return 0.5;
}

double fraction(VerticalAlignment a) {
  switch (a) {
  case VerticalAlignment::top: return 0;
  case VerticalAlignment::center: return 0.5;
  case VerticalAlignment::bottom: return 1;
  }
  return 0.5;
}

// A child larger than its box overhangs by the same share as a smaller one is
// inset. An unbounded box has no middle, so the child starts at its edge.
double alignedOffset(double box, double child, double share) {
  const double offset = (box - child) * share;
  return std::isfinite(offset) ? offset : 0;
}

// NaN asks for nothing in particular, so it is read as no proposal; a negative
// length as none at all.
std::optional<double> sane(std::optional<double> length) {
  if (!length || std::isnan(*length)) return std::nullopt;
  return std::max(0.0, *length);
}
ProposedSize sane(ProposedSize p) { return {sane(p.width), sane(p.height)}; }

// A fixed length that is NaN or negative is no length.
double nonNegative(double length) { return length > 0 ? length : 0; }

std::optional<double> reduced(std::optional<double> length, double by) {
  if (!length) return length;
  return std::max(0.0, *length - by);
}

// Takes what it is offered but never less than its minimum; asked for its
// ideal, it is its minimum.
double grown(std::optional<double> offered, double minimum) { return offered ? std::max(minimum, *offered) : minimum; }

struct Insets {
  double top = 0, leading = 0, bottom = 0, trailing = 0;
};

Insets insetsOf(const modifier::Padding& p) {
  const auto on = [&](EdgeSet::Edge e) { return p.edges.contains(e) ? p.length : 0.0; };
  return {on(EdgeSet::top), on(EdgeSet::leading), on(EdgeSet::bottom), on(EdgeSet::trailing)};
}

struct Bounds {
  std::optional<double> min, ideal, max;
};

// A flexible frame offers its child the proposal clamped to its bounds, or
// its ideal length when asked for its own ideal.
std::optional<double> flexibleProposal(Bounds b, std::optional<double> proposed) {
  if (!proposed) return b.ideal;
  double length = *proposed;
  if (b.min && length < *b.min) length = *b.min;
  if (b.max && length > *b.max) length = *b.max;
  return length;
}

// A minimum raises the frame to at least it (but not past what it offered its
// child); a maximum lets it take what it offered up to the maximum, never less
// than its child. An unset bound reports the child's length.
double flexibleLength(Bounds b, std::optional<double> proposed, double child) {
  if (!proposed && b.ideal) {
    double length = *b.ideal;
    if (b.max && length > *b.max) length = *b.max;
    if (b.min && length < *b.min) length = *b.min;
    return length;
  }
  const std::optional<double> offered = flexibleProposal(b, proposed);
  double length = child;
  if (b.min) length = std::max(*b.min, offered ? std::min(length, *offered) : length);
  if (b.max) length = std::min(*b.max, offered ? std::max(length, *offered) : length);
  return length;
}

Bounds widthBounds(const modifier::FlexibleFrame& f) { return {f.minWidth, f.idealWidth, f.maxWidth}; }
Bounds heightBounds(const modifier::FlexibleFrame& f) { return {f.minHeight, f.idealHeight, f.maxHeight}; }

// What a modifier proposes to the view it wraps.
ProposedSize innerProposal(const Modifier& m, ProposedSize p) {
  return std::visit(
      Overloaded{
          [&](const modifier::Padding& pad) {
            const Insets i = insetsOf(pad);
            return ProposedSize{reduced(p.width, i.leading + i.trailing), reduced(p.height, i.top + i.bottom)};
          },
          [&](const modifier::Frame& f) {
            return ProposedSize{f.width ? nonNegative(*f.width) : p.width,
                                f.height ? nonNegative(*f.height) : p.height};
          },
          [&](const modifier::FlexibleFrame& f) {
            return ProposedSize{flexibleProposal(widthBounds(f), p.width), flexibleProposal(heightBounds(f), p.height)};
          },
          [&](const modifier::FixedSize& f) {
            return ProposedSize{f.horizontal ? std::nullopt : p.width, f.vertical ? std::nullopt : p.height};
          },
          [&](const auto&) { return p; },
      },
      m);
}

// The size a modifier reports, given what it proposed and what it wraps took.
Size outerSize(const Modifier& m, ProposedSize p, Size inner) {
  return std::visit(Overloaded{
                        [&](const modifier::Padding& pad) {
                          const Insets i = insetsOf(pad);
                          return Size{inner.width + i.leading + i.trailing, inner.height + i.top + i.bottom};
                        },
                        [&](const modifier::Frame& f) {
                          return Size{f.width ? nonNegative(*f.width) : inner.width,
                                      f.height ? nonNegative(*f.height) : inner.height};
                        },
                        [&](const modifier::FlexibleFrame& f) {
                          return Size{flexibleLength(widthBounds(f), p.width, inner.width),
                                      flexibleLength(heightBounds(f), p.height, inner.height)};
                        },
                        [&](const auto&) { return inner; },
                    },
                    m);
}

// Where a modifier puts the view it wraps inside its own frame.
Point innerOrigin(const Modifier& m, Rect frame, Size inner) {
  return std::visit(Overloaded{
                        [&](const modifier::Padding& pad) {
                          const Insets i = insetsOf(pad);
                          return Point{frame.origin.x + i.leading, frame.origin.y + i.top};
                        },
                        [&](const modifier::Frame& f) { return aligned(inner, frame, f.alignment); },
                        [&](const modifier::FlexibleFrame& f) { return aligned(inner, frame, f.alignment); },
                        [&](const auto&) { return frame.origin; },
                    },
                    m);
}

// The environment inside a modifier. A value set to nil goes back to the one
// the layout started from, as the platform's reset does.
Environment environmentInside(const Modifier& m, Environment env, const Environment& base) {
  std::visit(
      Overloaded{
          [&](const modifier::Font& f) { env.font = f.font.value_or(base.font); },
          [&](const modifier::ForegroundColor& c) { env.foregroundColor = c.color.value_or(base.foregroundColor); },
          [&](const modifier::LineLimit& l) { env.lineLimit = l.lines; },
          [&](const modifier::MinimumScaleFactor& s) { env.minimumScaleFactor = s.factor; },
          [&](const modifier::MultilineTextAlignment& a) { env.multilineTextAlignment = a.alignment; },
          [&](const modifier::Tint& t) { env.tint = t.color ? t.color : base.tint; },
          [](const auto&) {},
      },
      m);
  return env;
}

bool changesSize(const Modifier& m) {
  return std::holds_alternative<modifier::Padding>(m) || std::holds_alternative<modifier::Frame>(m) ||
         std::holds_alternative<modifier::FlexibleFrame>(m) || std::holds_alternative<modifier::FixedSize>(m);
}

// A stack gives its spacers what its other children leave. A spacer dressed
// in modifiers that change its size is an ordinary child.
bool isSpacer(const Node& node) {
  if (std::any_of(node.modifiers.begin(), node.modifiers.end(), changesSize)) return false;
  if (std::holds_alternative<content::Spacer>(node.content)) return true;
  const auto* component = std::get_if<content::Component>(&node.content);
  return component && component->body && isSpacer(*component->body);
}

// A bare EmptyView is no child at all: it takes no place and no spacing.
bool isAbsent(const Node& node) {
  return std::holds_alternative<content::Empty>(node.content) && node.modifiers.empty();
}

LaidOutNode group(Rect frame, std::vector<LaidOutNode> children = {}) {
  return LaidOutNode{frame, drawable::Group{}, std::nullopt, std::move(children)};
}

// A modifier that draws nothing of its own adds a level only when its frame
// differs from what it wraps, which keeps the tree shallow while every frame
// in it remains the frame of some view.
LaidOutNode wrapped(LaidOutNode inner, Rect frame) {
  if (inner.frame == frame) return inner;
  std::vector<LaidOutNode> children;
  children.push_back(std::move(inner));
  return group(frame, std::move(children));
}

LaidOutNode clipped(LaidOutNode inner, Rect frame, const modifier::ClipShape& shape) {
  if (inner.frame == frame && !inner.clip) {
    inner.clip = shape;
    return inner;
  }
  LaidOutNode outer = wrapped(std::move(inner), frame);
  if (outer.clip) outer = group(frame, {std::move(outer)});
  outer.clip = shape;
  return outer;
}

// Background and overlay content around the primary view, back to front.
LaidOutNode layered(Rect frame, std::optional<LaidOutNode> back, LaidOutNode primary,
                    std::optional<LaidOutNode> front) {
  LaidOutNode out = group(frame);
  if (back) out.children.push_back(std::move(*back));
  const bool splice =
      std::holds_alternative<drawable::Group>(primary.drawable) && !primary.clip && primary.frame == frame;
  if (splice) {
    for (LaidOutNode& child : primary.children)
      out.children.push_back(std::move(child));
  } else {
    out.children.push_back(std::move(primary));
  }
  if (front) out.children.push_back(std::move(*front));
  return out;
}

void hashInto(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashOf(ProposedSize p) {
  std::size_t seed = 0;
  hashInto(seed, std::hash<std::optional<double>>{}(p.width));
  hashInto(seed, std::hash<std::optional<double>>{}(p.height));
  return seed;
}

struct SizeKey {
  const Node* node;
  std::size_t depth;
  ProposedSize proposal;
  StackAxis axis;
  bool operator==(const SizeKey&) const = default;
};

struct TextKey {
  const content::Text* text;
  ProposedSize proposal;
  bool operator==(const TextKey&) const = default;
};

struct KeyHash {
  std::size_t operator()(const SizeKey& k) const noexcept {
    std::size_t seed = hashOf(k.proposal);
    hashInto(seed, std::hash<const void*>{}(k.node));
    hashInto(seed, k.depth);
    hashInto(seed, static_cast<std::size_t>(k.axis));
    return seed;
  }
  std::size_t operator()(const TextKey& k) const noexcept {
    std::size_t seed = hashOf(k.proposal);
    hashInto(seed, std::hash<const void*>{}(k.text));
    return seed;
  }
};

// Results for one key under each environment it was asked in; one view can
// sit in more than one place of a tree.
template <class Key, class Value> class Memo {
public:
  const Value* find(const Key& key, const Environment& env) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    for (const auto& [e, value] : found->second) {
      if (e == env) return &value;
    }
    return nullptr;
  }
  void store(const Key& key, const Environment& env, Value value) { entries_[key].emplace_back(env, std::move(value)); }

private:
  std::unordered_map<Key, std::vector<std::pair<Environment, Value>>, KeyHash> entries_;
};

struct ResolvedText {
  detail::TextStyle style;
  Color color;
};

// A text's own attributes win over the environment; of two of one kind, the
// first applied wins, as the innermost view modifier would.
ResolvedText resolve(const content::Text& text, const Environment& env, system::Date instant) {
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<double> tracking;
  for (const TextAttribute& a : text.attributes) {
    std::visit(Overloaded{
                   [&](const attribute::Font& f) { font = font.value_or(f.font); },
                   [&](const attribute::ForegroundColor& c) { color = color.value_or(c.color); },
                   [&](const attribute::Tracking& t) { tracking = tracking.value_or(t.length); },
               },
               a);
  }
  ResolvedText out;
  out.style.string =
      std::visit(Overloaded{
                     [](const std::string& s) { return s; },
                     [&](const TimerInterval& i) { return timerString(i, instant, env.isLuminanceReduced); },
                 },
                 text.source);
  out.style.font = font.value_or(env.font);
  out.style.tracking = tracking.value_or(0);
  out.style.lineLimit = env.lineLimit;
  out.style.minimumScaleFactor = env.minimumScaleFactor;
  out.style.alignment = env.multilineTextAlignment;
  out.style.direction = env.layoutDirection;
  out.style.typesettingLanguages = env.typesettingLanguages;
  out.color = color.value_or(env.foregroundColor);
  return out;
}

struct StackPlan {
  std::vector<const Node*> children;
  std::vector<ProposedSize> proposals;
  std::vector<Size> sizes;
  double spacing = 0;
  Size size;
};

class Engine {
public:
  explicit Engine(const LayoutOptions& options) : options_(options) {}

  Size size(const Node& node, std::size_t depth, ProposedSize p, const Environment& env, StackAxis axis) {
    const SizeKey key{&node, depth, p, axis};
    if (const Size* known = sizes_.find(key, env)) return *known;
    const Size s = depth == 0 ? contentSize(node, p, env, axis) : modifiedSize(node, depth, p, env, axis);
    sizes_.store(key, env, s);
    return s;
  }

  // Lays the view out with its frame's top-left corner at `origin`.
  LaidOutNode place(const Node& node, std::size_t depth, ProposedSize p, const Environment& env, StackAxis axis,
                    Point origin) {
    return depth == 0 ? placeContent(node, p, env, axis, origin) : placeModified(node, depth, p, env, axis, origin);
  }

  Size sizeOfView(const Node& node, ProposedSize p, const Environment& env, StackAxis axis) {
    return size(node, node.modifiers.size(), p, env, axis);
  }
  LaidOutNode placeView(const Node& node, ProposedSize p, const Environment& env, StackAxis axis, Point origin) {
    return place(node, node.modifiers.size(), p, env, axis, origin);
  }

  std::vector<TextFit> fits;

private:
  // How many hidden views the one being placed is inside.
  int hiddenDepth_ = 0;

  Size modifiedSize(const Node& node, std::size_t depth, ProposedSize p, const Environment& env, StackAxis axis) {
    const Modifier& m = node.modifiers[depth - 1];
    const Size inner =
        size(node, depth - 1, innerProposal(m, p), environmentInside(m, env, options_.environment), axis);
    return outerSize(m, p, inner);
  }

  LaidOutNode placeModified(const Node& node, std::size_t depth, ProposedSize p, const Environment& env, StackAxis axis,
                            Point origin) {
    const Modifier& m = node.modifiers[depth - 1];
    const ProposedSize innerP = innerProposal(m, p);
    const Environment innerEnv = environmentInside(m, env, options_.environment);
    const Size innerSize = size(node, depth - 1, innerP, innerEnv, axis);
    const Rect frame{origin, outerSize(m, p, innerSize)};
    if (std::holds_alternative<modifier::Hidden>(m)) {
      // Not drawn, but laid out for what its texts report: a hidden template
      // that wraps gives what is drawn over it a box a line taller.
      const std::size_t before = fits.size();
      ++hiddenDepth_;
      (void)place(node, depth - 1, innerP, innerEnv, axis, innerOrigin(m, frame, innerSize));
      --hiddenDepth_;
      std::vector<TextFit> inside(std::make_move_iterator(fits.begin() + static_cast<std::ptrdiff_t>(before)),
                                  std::make_move_iterator(fits.end()));
      fits.resize(before);
      for (TextFit& f : inside) {
        if (f.lines <= 1) continue;
        f.hidden = true;
        fits.push_back(std::move(f));
      }
      return group(frame);
    }

    LaidOutNode inner = place(node, depth - 1, innerP, innerEnv, axis, innerOrigin(m, frame, innerSize));
    return std::visit(
        Overloaded{
            [&](const modifier::Background& b) {
              return layered(frame, secondary(b.content, frame, b.alignment, env), std::move(inner), std::nullopt);
            },
            [&](const modifier::Overlay& o) {
              return layered(frame, std::nullopt, std::move(inner), secondary(o.content, frame, o.alignment, env));
            },
            [&](const modifier::ClipShape& c) { return clipped(std::move(inner), frame, c); },
            [&](const auto&) { return wrapped(std::move(inner), frame); },
        },
        m);
  }

  // Background and overlay content: offered the primary view's box and
  // aligned in it, whatever size it takes.
  std::optional<LaidOutNode> secondary(const std::shared_ptr<const Node>& content, Rect box, Alignment alignment,
                                       const Environment& env) {
    if (!content) return std::nullopt;
    const ProposedSize offer{box.size.width, box.size.height};
    const Size s = sizeOfView(*content, offer, env, StackAxis::none);
    return placeView(*content, offer, env, StackAxis::none, aligned(s, box, alignment));
  }

  Size contentSize(const Node& node, ProposedSize p, const Environment& env, StackAxis axis) {
    return std::visit(
        Overloaded{
            [&](const content::Text& t) { return fitted(t, p, env).layout->size(); },
            [&](const content::Image& i) { return symbolSize(i.systemName, env.font); },
            [&](const content::Spacer& s) { return spacerSize(s, p, axis); },
            [&](const content::Shape&) {
              return Size{p.width.value_or(kShapeIdealLength), p.height.value_or(kShapeIdealLength)};
            },
            [&](const content::ProgressView&) {
              return Size{p.width.value_or(0), kProgressBarHeight};
            },
            [&](const content::Empty&) { return Size{}; },
            [&](const content::Stack& s) { return planStack(s, p, env).size; },
            [&](const content::ZStack& z) {
              Size out;
              for (const auto& child : z.children) {
                if (!child) continue;
                const Size s = sizeOfView(*child, p, env, StackAxis::none);
                out = {std::max(out.width, s.width), std::max(out.height, s.height)};
              }
              return out;
            },
            [&](const content::Component& c) { return c.body ? sizeOfView(*c.body, p, env, axis) : Size{}; },
        },
        node.content);
  }

  LaidOutNode placeContent(const Node& node, ProposedSize p, const Environment& env, StackAxis axis, Point origin) {
    return std::visit(
        Overloaded{
            [&](const content::Text& t) {
              const detail::FittedText f = fitted(t, p, env);
              const ResolvedText r = resolve(t, env, options_.instant);
              std::vector<char32_t> missing = f.layout->missingGlyphs();
              const bool live = std::holds_alternative<TimerInterval>(t.source);
              const bool reportedWrap = (options_.reportsWrappedTexts && f.moreWidthForOneLine) ||
                                        ((live || hiddenDepth_ > 0) && f.layout->lineCount() > 1);
              if (f.scale < 1 || f.truncated || reportedWrap || !missing.empty()) {
                fits.push_back(TextFit{r.style.string, f.scale, f.truncated, f.layout->lineCount(),
                                       f.moreWidthForOneLine, std::move(missing), p.width, live, false});
              }
              return LaidOutNode{
                  Rect{origin, f.layout->size()},
                  drawable::Text{f.layout, r.style.string, r.color, live, detail::scaledFont(r.style.font, f.scale)},
                  std::nullopt,
                  {}};
            },
            [&](const content::Image& i) {
              return LaidOutNode{Rect{origin, symbolSize(i.systemName, env.font)},
                                 drawable::Symbol{i.systemName, env.font, env.foregroundColor},
                                 std::nullopt,
                                 {}};
            },
            [&](const content::Shape& s) {
              return LaidOutNode{Rect{origin, contentSize(node, p, env, axis)},
                                 drawable::Shape{s.kind, s.style, s.fill.value_or(env.foregroundColor)},
                                 std::nullopt,
                                 {}};
            },
            [&](const content::ProgressView& v) {
              const drawable::ProgressBar bar{progressFraction(v.interval, options_.instant), kProgressTrack,
                                              env.tint.value_or(kDefaultTint)};
              return LaidOutNode{Rect{origin, contentSize(node, p, env, axis)}, bar, std::nullopt, {}};
            },
            [&](const content::Stack& s) { return placeStack(s, p, env, origin); },
            [&](const content::ZStack& z) {
              const Rect frame{origin, contentSize(node, p, env, axis)};
              LaidOutNode out = group(frame);
              for (const auto& child : z.children) {
                if (!child) continue;
                const Size s = sizeOfView(*child, p, env, StackAxis::none);
                out.children.push_back(placeView(*child, p, env, StackAxis::none, aligned(s, frame, z.alignment)));
              }
              return out;
            },
            [&](const content::Component& c) {
              return c.body ? placeView(*c.body, p, env, axis, origin) : group(Rect{origin, {}});
            },
            // Spacers and empty views take room and draw nothing.
            [&](const auto&) {
              return group(Rect{origin, contentSize(node, p, env, axis)});
            },
        },
        node.content);
  }

  static Size spacerSize(const content::Spacer& s, ProposedSize p, StackAxis axis) {
    const double minimum = std::max(0.0, s.minLength.value_or(kDefaultSpacerLength));
    switch (axis) {
    case StackAxis::horizontal: return {grown(p.width, minimum), 0};
    case StackAxis::vertical: return {0, grown(p.height, minimum)};
    case StackAxis::none: break;
    }
    return {grown(p.width, minimum), grown(p.height, minimum)};
  }

  // Children are offered their share of what the spacing leaves, least
  // flexible first, each the remaining length over the children still to
  // come. Spacers come last, after the others, with their minimum lengths
  // kept back for them: a spacer pushes its neighbours apart but never takes
  // room a neighbour needs.
  StackPlan planStack(const content::Stack& stack, ProposedSize p, const Environment& env) {
    StackPlan plan;
    for (const auto& child : stack.children) {
      if (child && !isAbsent(*child)) plan.children.push_back(child.get());
    }
    const std::size_t n = plan.children.size();
    plan.proposals.resize(n);
    plan.sizes.resize(n);
    plan.spacing = stack.spacing.value_or(kDefaultStackSpacing);
    if (!std::isfinite(plan.spacing)) plan.spacing = 0;
    const Axis axis = stack.axis;
    const StackAxis inner = axis == Axis::horizontal ? StackAxis::horizontal : StackAxis::vertical;
    const std::optional<double> crossP = across(p, axis);
    const double totalSpacing = n > 1 ? plan.spacing * static_cast<double>(n - 1) : 0;

    const auto offer = [&](std::size_t i, std::optional<double> length) {
      plan.proposals[i] = proposalOn(axis, length, crossP);
      plan.sizes[i] = sizeOfView(*plan.children[i], plan.proposals[i], env, inner);
      return along(plan.sizes[i], axis);
    };

    if (const std::optional<double> alongP = along(p, axis)) {
      std::vector<std::size_t> others;
      std::vector<std::size_t> spacers;
      std::vector<double> flexibility(n, 0);
      double reserved = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const Node& child = *plan.children[i];
        const double smallest = along(sizeOfView(child, proposalOn(axis, 0.0, crossP), env, inner), axis);
        if (isSpacer(child)) {
          spacers.push_back(i);
          reserved += smallest;
        } else {
          const double largest = along(sizeOfView(child, proposalOn(axis, kInfinity, crossP), env, inner), axis);
          flexibility[i] = std::isnan(largest - smallest) ? kInfinity : largest - smallest;
          others.push_back(i);
        }
      }
      std::stable_sort(others.begin(), others.end(),
                       [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; });

      const auto share = [&](const std::vector<std::size_t>& order, double remaining) {
        for (std::size_t k = 0; k < order.size(); ++k) {
          const double taken = offer(order[k], remaining / static_cast<double>(order.size() - k));
          if (std::isfinite(remaining) && std::isfinite(taken)) remaining = std::max(0.0, remaining - taken);
        }
        return remaining;
      };
      const double available = std::max(0.0, *alongP - totalSpacing);
      const double left = share(others, std::max(0.0, available - reserved));
      share(spacers, left + std::min(reserved, available));
    } else {
      for (std::size_t i = 0; i < n; ++i)
        offer(i, std::nullopt);
    }

    double alongTotal = totalSpacing;
    double acrossTotal = 0;
    for (const Size& s : plan.sizes) {
      alongTotal += along(s, axis);
      acrossTotal = std::max(acrossTotal, across(s, axis));
    }
    plan.size = axis == Axis::horizontal ? Size{alongTotal, acrossTotal} : Size{acrossTotal, alongTotal};
    return plan;
  }

  LaidOutNode placeStack(const content::Stack& stack, ProposedSize p, const Environment& env, Point origin) {
    const StackPlan plan = planStack(stack, p, env);
    const Axis axis = stack.axis;
    const StackAxis inner = axis == Axis::horizontal ? StackAxis::horizontal : StackAxis::vertical;
    const double share =
        axis == Axis::horizontal ? fraction(stack.alignment.vertical) : fraction(stack.alignment.horizontal);
    const double crossSize = across(plan.size, axis);
    const double crossOrigin = axis == Axis::horizontal ? origin.y : origin.x;

    LaidOutNode out = group(Rect{origin, plan.size});
    double position = axis == Axis::horizontal ? origin.x : origin.y;
    for (std::size_t i = 0; i < plan.children.size(); ++i) {
      const Size s = plan.sizes[i];
      const Point at = pointOn(axis, position, crossOrigin + alignedOffset(crossSize, across(s, axis), share));
      out.children.push_back(placeView(*plan.children[i], plan.proposals[i], env, inner, at));
      position += along(s, axis) + plan.spacing;
    }
    return out;
  }

  detail::FittedText fitted(const content::Text& text, ProposedSize p, const Environment& env) {
    const TextKey key{&text, p};
    if (const detail::FittedText* known = texts_.find(key, env)) return *known;
    if (!options_.measurer) throw std::invalid_argument("layout: a text needs LayoutOptions::measurer");
    detail::FittedText f = detail::fitText(*options_.measurer, resolve(text, env, options_.instant).style, p);
    texts_.store(key, env, f);
    return f;
  }

  const LayoutOptions& options_;
  Memo<SizeKey, Size> sizes_;
  Memo<TextKey, detail::FittedText> texts_;
};

} // namespace

namespace {
// Right to left is left to right seen in a mirror: every frame is reflected
// about the root's vertical centre line, progress fills from the other side,
// and texts keep their glyphs (their lines are aligned by the measurer).
void mirror(LaidOutNode& node, double twiceAxis) {
  node.frame.origin.x = twiceAxis - node.frame.origin.x - node.frame.size.width;
  if (auto* bar = std::get_if<drawable::ProgressBar>(&node.drawable)) bar->fillsFromRight = !bar->fillsFromRight;
  for (LaidOutNode& child : node.children)
    mirror(child, twiceAxis);
}
} // namespace

LayoutResult layout(const View& view, ProposedSize proposal, const LayoutOptions& options, Point origin) {
  Engine engine(options);
  LaidOutNode root = engine.placeView(view.node(), sane(proposal), options.environment, StackAxis::none, origin);
  if (options.environment.layoutDirection == LayoutDirection::rightToLeft) {
    mirror(root, 2 * root.frame.minX() + root.frame.size.width);
  }
  return LayoutResult{std::move(root), std::move(engine.fits)};
}

Size sizeThatFits(const View& view, ProposedSize proposal, const LayoutOptions& options) {
  Engine engine(options);
  return engine.sizeOfView(view.node(), sane(proposal), options.environment, StackAxis::none);
}

std::optional<double> firstTextBaseline(const LaidOutNode& node) {
  if (const auto* text = std::get_if<drawable::Text>(&node.drawable); text && text->layout)
    return node.frame.minY() + text->layout->firstBaseline();
  for (const LaidOutNode& child : node.children) {
    if (auto baseline = firstTextBaseline(child)) return baseline;
  }
  return std::nullopt;
}

void offset(LaidOutNode& node, Point by) {
  node.frame.origin.x += by.x;
  node.frame.origin.y += by.y;
  for (LaidOutNode& child : node.children)
    offset(child, by);
}

Point aligned(Size size, Rect box, Alignment alignment) {
  return {box.origin.x + alignedOffset(box.size.width, size.width, fraction(alignment.horizontal)),
          box.origin.y + alignedOffset(box.size.height, size.height, fraction(alignment.vertical))};
}

} // namespace platform::toolkit
