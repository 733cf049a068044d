#pragma once

#include "platform/system/coder.hpp"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

// The host's JSON coder, on nlohmann's ordered JSON:
// - keys are written in the order they were written;
// - dates are numbers of seconds since 2001-01-01, the platform's default date
//   coding, exactly as real push payloads carry them;
// - doubles round-trip exactly; a non-finite one cannot be written (invalidValue);
// - text that is not valid UTF-8 is data corrupted, so no record holds it.
namespace platform::system {

using Json = nlohmann::ordered_json;

// The platform's wording for a JSON value's type in coder messages: "a string",
// "a number", "a dictionary", "null", …
std::string typeDescription(const Json& value);

// The value as JSON text that is always valid UTF-8. A string built from
// outside bytes (a file name, a quoted input) may hold bytes that are not
// UTF-8; each becomes U+FFFD instead of the dump failing halfway.
std::string jsonText(const Json& value, int indent = -1);
// A string as jsonText writes it, quotes and all: the same bytes, made
// without a JSON value. A picture's SVG is spliced into an answer this way,
// escaped once however many answers carry it.
std::string jsonStringText(std::string_view text);

class JSONEncoder {
public:
  template <Encodable T> Json encodeToJSON(const T& value) const {
    Json out = Json::object();
    auto encoder = makeEncoder(out);
    value.encode(*encoder);
    return out;
  }

  template <Encodable T> std::string encode(const T& value) const { return jsonText(encodeToJSON(value)); }

  // An encoder that writes into `out`, which must outlive it.
  static std::unique_ptr<Encoder> makeEncoder(Json& out);
};

class JSONDecoder {
public:
  // Larger input is refused before parsing: a content state is a few hundred
  // bytes, and the platform itself caps an activity's data at 4 KB.
  static constexpr std::size_t defaultMaxInputBytes = std::size_t{1} << 20;
  // Deeper nesting is refused while parsing.
  static constexpr int maxDepth = 64;

  std::size_t maxInputBytes = defaultMaxInputBytes;
  int depthLimit = maxDepth;

  // Parses bytes into a JSON value; fails with dataCorrupted.
  Json parse(std::string_view data) const;

  template <Decodable T> T decode(std::string_view data) const { return decode<T>(parse(data)); }
  // A std::string or a literal converts to both std::string_view and Json,
  // which would make the call ambiguous; both mean bytes to parse.
  template <Decodable T> T decode(const std::string& data) const { return decode<T>(std::string_view(data)); }
  template <Decodable T> T decode(const char* data) const { return decode<T>(std::string_view(data)); }

  template <Decodable T> static T decode(const Json& value, CodingPath path = {}) {
    auto decoder = makeDecoder(value, std::move(path));
    return T::decode(*decoder);
  }

  // A decoder that reads `value`, which must outlive it, at `path`.
  static std::unique_ptr<Decoder> makeDecoder(const Json& value, CodingPath path = {});
};

} // namespace platform::system
