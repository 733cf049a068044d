#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/text_measurer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform::toolkit;

// Counts what reaches the measurer behind the cache.
class CountingMeasurer final : public TextMeasurer {
public:
  std::shared_ptr<const TextLayout> layout(const TextRequest& request) const override {
    ++calls;
    return inner.layout(request);
  }
  mutable std::atomic<int> calls = 0;

private:
  FixedAdvanceTextMeasurer inner;
};

TextRequest base() {
  return TextRequest{"Ends in 4:59", Font::system(15, FontWeight::semibold), 0.5, 120.0, 2, TextAlignment::leading};
}

// Each request differs from the base in one part only; any of them answered
// from another's entry would be a text laid out with the wrong attributes.
TEST(CachingTextMeasurer, KeysOnEveryPartOfTheRequest) {
  struct Case {
    const char* changed;
    TextRequest request;
  };
  std::vector<Case> cases{{"nothing", base()}};
  const auto with = [&](const char* changed, auto edit) {
    TextRequest r = base();
    edit(r);
    cases.push_back({changed, r});
  };
  with("text", [](TextRequest& r) { r.text = "Ends in 4:58"; });
  with("size", [](TextRequest& r) { r.font.size = 15.000001; });
  with("weight", [](TextRequest& r) { r.font.weight = FontWeight::bold; });
  with("weight left out", [](TextRequest& r) { r.font.weight.reset(); });
  with("design", [](TextRequest& r) { r.font.design = FontDesign::rounded; });
  with("monospaced digits", [](TextRequest& r) { r.font.monospacedDigit = true; });
  with("tracking", [](TextRequest& r) { r.tracking = 0.25; });
  with("width", [](TextRequest& r) { r.maxWidth = 119.5; });
  with("no width", [](TextRequest& r) { r.maxWidth.reset(); });
  with("width of zero", [](TextRequest& r) { r.maxWidth = 0.0; });
  with("line limit", [](TextRequest& r) { r.maxLines = 1; });
  with("no line limit", [](TextRequest& r) { r.maxLines.reset(); });
  with("alignment", [](TextRequest& r) { r.alignment = TextAlignment::center; });

  auto counting = std::make_shared<CountingMeasurer>();
  const CachingTextMeasurer cache(counting);
  std::vector<std::shared_ptr<const TextLayout>> first;
  for (const Case& c : cases)
    first.push_back(cache.layout(c.request));
  EXPECT_EQ(counting->calls, static_cast<int>(cases.size())) << "every variant measured on its own";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cache.layout(cases[i].request), first[i]) << cases[i].changed << ": the same layout again";
  }
  EXPECT_EQ(counting->calls, static_cast<int>(cases.size())) << "asked again, nothing is measured";
  const CachingTextMeasurer::Counts counts = cache.counts();
  EXPECT_EQ(counts.misses, cases.size());
  EXPECT_EQ(counts.hits, cases.size());
  EXPECT_EQ(counts.entries, cases.size());
  EXPECT_EQ(cache.measureCalls(), cases.size());
}

TEST(CachingTextMeasurer, DropsTheLayoutUsedLongestAgoWhenFull) {
  auto counting = std::make_shared<CountingMeasurer>();
  const CachingTextMeasurer cache(counting, 2);
  const auto request = [](const char* text) {
    TextRequest r = base();
    r.text = text;
    return r;
  };
  cache.layout(request("a"));
  cache.layout(request("b"));
  cache.layout(request("a")); // now b is the oldest
  cache.layout(request("c")); // drops b
  EXPECT_EQ(counting->calls, 3);
  cache.layout(request("a"));
  EXPECT_EQ(counting->calls, 3) << "a was kept";
  cache.layout(request("b"));
  EXPECT_EQ(counting->calls, 4) << "b was dropped";
  EXPECT_EQ(cache.counts().entries, 2u);
}

} // namespace
