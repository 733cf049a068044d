// What building a view costs: modifiers on a view nobody else holds reuse its
// node, and a component's dump fields are written only for a dump.
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/dump.hpp"
#include "platform/toolkit/text.hpp"
#include "platform/toolkit/view.hpp"
#include "platform/toolkit/vstack.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace platform::toolkit;

TEST(ViewModifiers, ReuseTheNodeOnlyOfAViewNobodyElseHolds) {
  // Each case hands `padding` a view and says whether its node may be reused.
  struct Case {
    const char* what;
    bool keepsOtherHolder;
    bool reused;
  };
  const Case cases[] = {
      {"a temporary", false, true},
      {"a view another view shares", true, false},
  };
  for (const Case& c : cases) {
    View view = View(Content(content::Empty{}));
    const std::weak_ptr<const Node> before = view.shared();
    std::optional<View> other;
    if (c.keepsOtherHolder) other = view;
    const View padded = std::move(view).padding(4);
    ASSERT_EQ(padded.node().modifiers.size(), 1u) << c.what;
    EXPECT_EQ(padded.shared() == before.lock(), c.reused) << c.what;
    if (other) {
      EXPECT_TRUE(other->node().modifiers.empty()) << c.what << ": the other holder sees no change";
    }
  }

  // A node made elsewhere may be a const object, so it is never changed.
  const View given(std::make_shared<const Node>(Node{content::Empty{}, {}}));
  View copy = given;
  const std::weak_ptr<const Node> node = given.shared();
  const View padded = View(std::move(copy)).padding(2);
  EXPECT_NE(padded.shared(), node.lock());
  EXPECT_TRUE(given.node().modifiers.empty());

  // A named view keeps its own node whatever is built from it.
  const View named = Text("Offer").padding(1);
  const View wrapped = named.padding(2).frame(10, 10);
  EXPECT_EQ(named.node().modifiers.size(), 1u);
  EXPECT_EQ(wrapped.node().modifiers.size(), 3u);
}

struct CountingComponent {
  static constexpr const char* name = "CountingComponent";
  std::shared_ptr<int> fieldCalls = std::make_shared<int>(0);
  std::string label;
  nlohmann::ordered_json fields() const {
    ++*fieldCalls;
    return {{"label", label}};
  }
  View body() const { return Text(label); }
};

TEST(ComponentView, WritesItsFieldsOnlyWhenDumpedAsTheComponentWas) {
  const CountingComponent component{std::make_shared<int>(0), "Ends soon"};
  const View view = VStack(HorizontalAlignment::center, std::nullopt, {component, component});
  EXPECT_EQ(*component.fieldCalls, 0) << "building never writes the fields";

  const auto json = toJson(view.padding(3));
  EXPECT_EQ(*component.fieldCalls, 2);
  EXPECT_EQ(
      json["children"][0].dump(),
      R"({"view":"CountingComponent","fields":{"label":"Ends soon"},"body":{"view":"Text","verbatim":"Ends soon"}})");
}

} // namespace
