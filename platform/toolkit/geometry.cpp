#include "platform/toolkit/geometry.hpp"

#include <limits>

namespace platform::toolkit {

ProposedSize ProposedSize::infinity() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  return {inf, inf};
}

} // namespace platform::toolkit
