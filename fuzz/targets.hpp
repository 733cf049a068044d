#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz targets, as plain functions: the fuzzer binaries call them, and
// the ordinary test suite replays every input that ever failed through them.
namespace fuzz {

// Bytes → the JSON decoder → a content state or push payload → both
// presentations' builders → the view-tree dump.
int decodeAndBuild(const std::uint8_t* data, std::size_t size);

// A valid state or payload made from the bytes, with hostile values (dates
// from -1e308 to 1e308, subnormals, equal and reversed bounds; texts with
// combining marks, right-to-left runs, emoji sequences, controls, lone
// surrogate escapes, up to the size limit), decoded, built, laid out with
// the real text measurer at an instant from the bytes, and drawn as SVG.
int hostileRender(const std::uint8_t* data, std::size_t size);

// A random scenario for the lifecycle model; aborts when an invariant breaks:
// a dismissed activity shows nothing, an ended one shows no island, and the
// timestamps of applied pushes only grow.
int lifecycle(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
