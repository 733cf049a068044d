#pragma once

#include "simulator/findings/diagnostic.hpp"

#include <string_view>

namespace simulator {

// A key written twice in one object: JSON parsers keep one of the two
// silently (ours the last), and which one a server meant is anyone's guess.
// One `payload.duplicateKey` warning per key, at its path. Bytes that are not
// JSON give none; the parser itself reports them.
Diagnostics duplicateKeys(std::string_view json);

} // namespace simulator
