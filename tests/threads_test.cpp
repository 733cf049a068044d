// Many renders at once, as the preview server runs them: each thread at its
// own instant with the per-thread clock, all sharing one text-measure cache,
// and every once-guarded value raced on first use. Run under ThreadSanitizer
// by the tsan preset.
#include "extension/offer_activity_bundle.hpp"
#include "extension/reopen_url.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/show/show.hpp"
#include "views/palette.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sys = platform::system;
namespace ui = platform::toolkit;

// Holds every thread until all have started, so their first steps collide.
class StartingLine {
public:
  explicit StartingLine(int threads) : waiting_(threads) {}
  void wait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

private:
  std::atomic<int> waiting_;
};

struct Rendered {
  std::vector<std::string> texts;
  std::vector<std::string> pictures;
};

Rendered renderAt(const simulator::ActivityInput& input, sys::Date at) {
  simulator::ShowOptions options;
  options.at = at;
  options.measurer = ui::makeSystemTextMeasurer().get();
  options.draw = simulator::PictureRequest{.format = ui::ImageFormat::png, .scale = 1, .overview = false};
  const simulator::Shown shown = simulator::showInput(input, options);
  Rendered out;
  out.texts = shown.presentations.at(simulator::Presentation::lockScreen).value().texts;
  for (const simulator::Artifact& a : shown.artifacts) out.pictures.push_back(a.bytes);
  return out;
}

TEST(Threads, RenderAtDifferentInstantsOnEightThreadsAtOnce) {
  const auto widgets = offer::OfferActivityBundle{}.body();
  const std::string state = R"({"startedAt":819126000,"endsAt":819133200,"perWeekText":"w","percentOffText":"50% OFF"})";
  const auto input = simulator::readActivityInput(widgets.front(), state, {sys::Date(819126000), sys::SystemVersion::defaultVersion});
  ASSERT_TRUE(input.activity);
  constexpr int threads = 8;
  auto instant = [](int i) { return sys::Date(819126000 + 600.0 * i); };
  const char* countdowns[threads] = {"2:00:00", "1:50:00", "1:40:00", "1:30:00", "1:20:00", "1:10:00", "1:00:00", "50:00"};

  std::vector<Rendered> together(threads);
  StartingLine line(threads);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      line.wait();
      together[static_cast<std::size_t>(i)] = renderAt(input, instant(i));
    });
  }
  for (std::thread& t : running) t.join();

  for (int i = 0; i < threads; ++i) {
    // Each thread saw its own instant, ten minutes apart.
    EXPECT_EQ(together[static_cast<std::size_t>(i)].texts.at(2), countdowns[i]) << i;
    // And drew what one thread alone draws.
    EXPECT_EQ(together[static_cast<std::size_t>(i)].pictures, renderAt(input, instant(i)).pictures) << i;
  }
}

TEST(Threads, FirstUseOfEveryOnceGuardedValueRaces) {
  constexpr int threads = 8;
  struct Seen {
    ui::Color background, accent, capsule, secondary, track;
    std::string url;
  };
  std::vector<Seen> seen(threads);
  StartingLine line(threads);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      line.wait();
      seen[static_cast<std::size_t>(i)] = Seen{offer::offerBackground(), offer::offerAccent(), offer::offerCapsuleFill(),
                                               offer::offerSecondaryText(), offer::offerTrack(),
                                               offer::reopenURL().absoluteString()};
    });
  }
  for (std::thread& t : running) t.join();
  for (const Seen& s : seen) {
    EXPECT_EQ(s.background, seen.front().background);
    EXPECT_EQ(s.accent, seen.front().accent);
    EXPECT_EQ(s.capsule, seen.front().capsule);
    EXPECT_EQ(s.secondary, seen.front().secondary);
    EXPECT_EQ(s.track, seen.front().track);
    EXPECT_EQ(s.url, "velmorant://offer/reopen");
  }
}

} // namespace
