#include "platform/toolkit/view.hpp"

#include "platform/system/names.hpp"
#include "platform/toolkit/hstack.hpp"
#include "platform/toolkit/vstack.hpp"
#include "platform/toolkit/zstack.hpp"

#include <initializer_list>
#include <type_traits>

namespace platform::toolkit {

namespace {
template <class Views> std::vector<std::shared_ptr<const Node>> nodesOf(const Views& views) {
  std::vector<std::shared_ptr<const Node>> nodes;
  nodes.reserve(views.size());
  for (const View& v : views)
    nodes.push_back(v.shared());
  return nodes;
}
} // namespace

View::View() : View(Content(content::Empty{})) {}

View::View(Content content) : node_(std::make_shared<Node>(Node{std::move(content), {}})), madeHere_(true) {}

View::View(std::shared_ptr<Node> node, Made) : node_(std::move(node)), madeHere_(true) {}

namespace {
// Views rarely carry more than a few modifiers; room for them at once saves
// growing the list one modifier at a time.
void append(std::vector<Modifier>& modifiers, Modifier m) {
  if (modifiers.capacity() == 0) modifiers.reserve(4);
  modifiers.push_back(std::move(m));
}
} // namespace

View View::modified(Modifier m) const& {
  Node copy = *node_;
  append(copy.modifiers, std::move(m));
  return View(std::make_shared<Node>(std::move(copy)), Made{});
}

View View::modified(Modifier m) && {
  // With no other holder nobody can see the node change; it was made as a
  // mutable Node, so dropping the const is sound.
  if (madeHere_ && node_.use_count() == 1) {
    append(const_cast<Node&>(*node_).modifiers, std::move(m));
    return std::move(*this);
  }
  return std::as_const(*this).modified(std::move(m));
}

View HStack(VerticalAlignment alignment, std::optional<double> spacing, const std::vector<View>& children) {
  return View(content::Stack{content::Axis::horizontal, Alignment{HorizontalAlignment::center, alignment}, spacing,
                             nodesOf(children)});
}

View VStack(HorizontalAlignment alignment, std::optional<double> spacing, const std::vector<View>& children) {
  return View(content::Stack{content::Axis::vertical, Alignment{alignment, VerticalAlignment::center}, spacing,
                             nodesOf(children)});
}

View ZStack(Alignment alignment, const std::vector<View>& children) {
  return View(content::ZStack{alignment, nodesOf(children)});
}

View HStack(VerticalAlignment alignment, std::optional<double> spacing, std::initializer_list<View> children) {
  return View(content::Stack{content::Axis::horizontal, Alignment{HorizontalAlignment::center, alignment}, spacing,
                             nodesOf(children)});
}

View VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::initializer_list<View> children) {
  return View(content::Stack{content::Axis::vertical, Alignment{alignment, VerticalAlignment::center}, spacing,
                             nodesOf(children)});
}

View ZStack(Alignment alignment, std::initializer_list<View> children) {
  return View(content::ZStack{alignment, nodesOf(children)});
}

namespace {
constexpr system::Named<HorizontalAlignment> horizontalNames[] = {{HorizontalAlignment::leading, "leading"},
                                                                  {HorizontalAlignment::center, "center"},
                                                                  {HorizontalAlignment::trailing, "trailing"}};
constexpr system::Named<VerticalAlignment> verticalNames[] = {
    {VerticalAlignment::top, "top"}, {VerticalAlignment::center, "center"}, {VerticalAlignment::bottom, "bottom"}};
constexpr system::Named<TextAlignment> textAlignmentNames[] = {
    {TextAlignment::leading, "leading"}, {TextAlignment::center, "center"}, {TextAlignment::trailing, "trailing"}};
} // namespace

std::string name(HorizontalAlignment a) { return std::string(system::nameIn(horizontalNames, a)); }
std::string name(VerticalAlignment a) { return std::string(system::nameIn(verticalNames, a)); }
std::string name(TextAlignment a) { return std::string(system::nameIn(textAlignmentNames, a)); }

std::string name(Alignment a) {
  if (a.vertical == VerticalAlignment::center) return name(a.horizontal);
  if (a.horizontal == HorizontalAlignment::center) return name(a.vertical);
  std::string h = name(a.horizontal);
  h[0] = static_cast<char>(h[0] - 'a' + 'A');
  return name(a.vertical) + h;
}

std::string name(EdgeSet edges) {
  if (edges == EdgeSet::all()) return "all";
  if (edges == EdgeSet::horizontal()) return "horizontal";
  if (edges == EdgeSet::vertical()) return "vertical";
  std::string out;
  for (auto [edge, label] : {std::pair{EdgeSet::top, "top"}, std::pair{EdgeSet::leading, "leading"},
                             std::pair{EdgeSet::bottom, "bottom"}, std::pair{EdgeSet::trailing, "trailing"}}) {
    if (!edges.contains(edge)) continue;
    if (!out.empty()) out += "+";
    out += label;
  }
  return out;
}

} // namespace platform::toolkit
