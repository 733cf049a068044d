#pragma once

#include "platform/host/dynamic_island.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/view.hpp"

#include <cassert>
#include <functional>
#include <optional>
#include <utility>

namespace platform::host {

// An attributes type names its content state, which the host codes.
template <class A>
concept ActivityAttributes = requires {
  typename A::ContentState;
};

// The first system whose contexts carry the host's stale mark (`isStale`);
// an earlier one's contexts have none, and code asks the version first.
inline constexpr system::OperatingSystemVersion isStaleAvailableSince{16, 2, 0};

// What a builder is handed: the current content state and, from system 16.2
// on, whether the host considers the content out of date.
template <ActivityAttributes A> class ActivityViewContext {
public:
  using ContentState = typename A::ContentState;

  // `staleMark` is absent on systems older than 16.2, whose contexts have none.
  ActivityViewContext(ContentState state, std::optional<bool> staleMark)
      : state(std::move(state)), staleMark_(staleMark) {}

  // A copy of the current state.
  ContentState state;

  // Only available from 16.2: ask the platform version query first.
  bool isStale() const {
    assert(staleMark_.has_value() && "isStale read on a system older than 16.2");
    return staleMark_.value_or(false);
  }

private:
  std::optional<bool> staleMark_;
};

// Registers, for one attributes type, the lock-screen builder and the island
// builder. The host calls either whenever it needs that presentation.
template <ActivityAttributes A> struct ActivityConfiguration {
  using Attributes = A;
  using Context = ActivityViewContext<A>;

  ActivityConfiguration(std::function<toolkit::View(const Context&)> content,
                        std::function<DynamicIsland(const Context&)> dynamicIsland)
      : content(std::move(content)), dynamicIsland(std::move(dynamicIsland)) {}

  std::function<toolkit::View(const Context&)> content;
  std::function<DynamicIsland(const Context&)> dynamicIsland;
};

} // namespace platform::host
