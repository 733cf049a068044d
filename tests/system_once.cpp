#include "platform/system/once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::system::Once;

TEST(Once, MakesTheValueExactlyOnceWhenManyThreadsRace) {
  constexpr int threadCount = 16;
  Once<std::string> once;
  std::atomic<int> makes{0};
  std::latch start(threadCount);
  std::vector<const std::string*> seen(threadCount, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < threadCount; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[static_cast<std::size_t>(i)] = &once.get([&] {
        makes.fetch_add(1);
        // Linger so that the other threads pile up on the same call.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::string("made by ") + std::to_string(i);
      });
    });
  }
  for (auto& thread : threads)
    thread.join();

  EXPECT_EQ(makes.load(), 1);
  EXPECT_TRUE(once.made());
  for (const std::string* value : seen)
    EXPECT_EQ(value, seen[0]);
}

TEST(Once, LaterCallsReturnTheFirstValueWithoutMaking) {
  Once<int> once;
  EXPECT_FALSE(once.made());
  EXPECT_EQ(once.get([] { return 1; }), 1);
  EXPECT_EQ(once.get([]() -> int {
    ADD_FAILURE() << "made twice";
    return 2;
  }),
            1);
}

} // namespace
