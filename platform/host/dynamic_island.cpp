#include "platform/host/dynamic_island.hpp"

#include "platform/system/names.hpp"

#include <string_view>

namespace platform::host {

std::string name(DynamicIslandExpandedRegionPosition position) {
  using P = DynamicIslandExpandedRegionPosition;
  constexpr system::Named<P> names[] = {
      {P::leading, "leading"}, {P::trailing, "trailing"}, {P::center, "center"}, {P::bottom, "bottom"}};
  return std::string(system::nameIn(names, position));
}

} // namespace platform::host
