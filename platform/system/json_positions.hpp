#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where each value of a JSON text is written: what a parsed value forgets,
// and what a reader needs to point at a key in the file or to count a part of
// it as it was written.
namespace platform::system {

struct JsonSpan {
  // The value's first byte and one past its last.
  std::size_t begin = 0;
  std::size_t end = 0;
  // A member's key: the offset of its opening quote.
  std::optional<std::size_t> key;
};

class JsonPositions {
public:
  // Every value of `text` by its JSON Pointer ("" for the whole, "/aps/event").
  // Text that is not JSON gives what was read before the fault. At most
  // `most` values are kept: a hostile file may hold millions; and nothing
  // nested deeper than the decoder reads (JSONDecoder::maxDepth).
  static JsonPositions of(std::string_view text, std::size_t most = std::size_t{1} << 16);

  const JsonSpan* find(const std::string& pointer) const;
  // The pointer of the first string value, in the order written, that reads
  // as `value`; none when no string does.
  std::optional<std::string> firstString(std::string_view value) const;

  struct LineColumn {
    std::size_t line = 1;   // 1-based
    std::size_t column = 1; // 1-based, in characters of the line
  };
  LineColumn lineColumn(std::size_t offset) const;

private:
  std::string_view text_;
  std::unordered_map<std::string, JsonSpan> spans_;
  std::vector<std::size_t> lineStarts_;
};

// The bytes of a JSON text as a server sends it: all of them but the spacing
// outside strings. Escapes count as written, so "\u00e9" is six bytes.
std::size_t jsonSentSize(std::string_view text);

// One step of a JSON Pointer: "~" and "/" escaped as "~0" and "~1".
std::string jsonPointerStep(std::string_view key);

} // namespace platform::system
