#pragma once

#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace simulator {

using Json = nlohmann::ordered_json;

// How the keys of an object that no reader knows are reported: each one
// with the known key it most likely meant, if any.
struct UnknownKeyRule {
  // A key close to a known one is most likely a misspelling, and may be
  // worse than one that is merely extra: code("state.unknownKey") and its
  // other severity.
  Code nearMiss;
  Code otherwise;
  // What follows the key in the message: "is not a content-state key; the device ignores it".
  std::string isNot;
};

// At most this many unknown keys are reported one by one; the rest are
// counted in one more finding. A hostile object may hold a hundred thousand.
inline constexpr std::size_t unknownKeysReported = 20;

// The findings for every key of `object` not in `known`, at the key path
// `at` + key, in the object's order.
Diagnostics unknownKeys(const Json& object, const std::vector<std::string>& known, const std::vector<std::string>& at,
                        const UnknownKeyRule& rule);

} // namespace simulator
