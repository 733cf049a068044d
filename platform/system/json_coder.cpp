#include "platform/system/json_coder.hpp"
#include "platform/system/json_positions.hpp"

#include "platform/system/date.hpp"
#include "platform/system/unicode.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace platform::system {

namespace {

using Kind = CodingError::Kind;

CodingPath appending(const CodingPath& path, std::string_view key) {
  CodingPath out = path;
  out.push_back(CodingPathElement{std::string(key), std::nullopt});
  return out;
}

} // namespace

std::string typeDescription(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return "bool";
  case Json::value_t::string: return "a string";
  case Json::value_t::array: return "an array";
  case Json::value_t::object: return "a dictionary";
  case Json::value_t::binary: return "binary data";
  case Json::value_t::discarded: return "a discarded value";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
  case Json::value_t::number_float: return "a number";
  }
  return "an unknown value";
}

std::string jsonText(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string jsonStringText(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  out += '"';
  std::size_t plain = 0; // where the run of bytes written as they are starts
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\') continue;
    // Past ASCII, the encoder's own reading of UTF-8 (and its replacement
    // of what is not) decides.
    if (byte >= 0x80) return jsonText(Json(std::string(text)));
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    }
  }
  out.append(text, plain);
  out += '"';
  return out;
}

namespace {

std::string quoted(std::string_view key) { return '"' + std::string(key) + '"'; }

class JSONKeyedEncodingContainer final : public KeyedEncodingContainerBase {
public:
  explicit JSONKeyedEncodingContainer(Json& object) : object_(object) {}

  void encode(Date value, std::string_view key) override {
    const double seconds = value.timeIntervalSinceReferenceDate();
    if (!std::isfinite(seconds)) {
      throw CodingError(Kind::invalidValue, appending({}, key),
                        "Unable to encode Date with a non-finite interval (" + std::to_string(seconds) +
                            ") directly in JSON.");
    }
    object_[std::string(key)] = seconds;
  }

  void encode(std::string_view value, std::string_view key) override {
    if (!unicode::isValidUTF8(value)) {
      throw CodingError(Kind::invalidValue, appending({}, key), "Unable to encode a string that is not valid UTF-8.");
    }
    object_[std::string(key)] = std::string(value);
  }

private:
  Json& object_;
};

class JSONEncoderImpl final : public Encoder {
public:
  explicit JSONEncoderImpl(Json& out) : out_(out) {}

  CodingPath codingPath() const override { return {}; }

  std::unique_ptr<KeyedEncodingContainerBase> keyedContainer() override {
    if (!out_.is_object()) out_ = Json::object();
    return std::make_unique<JSONKeyedEncodingContainer>(out_);
  }

private:
  Json& out_;
};

class JSONKeyedDecodingContainer final : public KeyedDecodingContainerBase {
public:
  JSONKeyedDecodingContainer(const Json& object, CodingPath path) : object_(object), path_(std::move(path)) {}

  bool contains(std::string_view key) const override { return object_.contains(key); }

  Date decodeDate(std::string_view key) const override {
    const Json& value = required(key, "Date");
    if (!value.is_number()) throw mismatch(key, "Date", value);
    return Date(value.get<double>());
  }

  std::string decodeString(std::string_view key) const override {
    const Json& value = required(key, "String");
    if (!value.is_string()) throw mismatch(key, "String", value);
    return checkedString(key, value);
  }

  std::optional<std::string> decodeStringIfPresent(std::string_view key) const override {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw mismatch(key, "String", *found);
    return checkedString(key, *found);
  }

private:
  const Json& required(std::string_view key, std::string_view type) const {
    const auto found = object_.find(key);
    if (found == object_.end()) {
      throw CodingError(Kind::keyNotFound, appending(path_, key), "No value associated with key " + quoted(key) + ".");
    }
    if (found->is_null()) {
      throw CodingError(Kind::valueNotFound, appending(path_, key),
                        "Expected " + std::string(type) + " value but found null instead.");
    }
    return *found;
  }

  CodingError mismatch(std::string_view key, std::string_view type, const Json& value) const {
    return CodingError(Kind::typeMismatch, appending(path_, key),
                       "Expected to decode " + std::string(type) + " but found " + typeDescription(value) +
                           " instead.");
  }

  // The parser already refuses invalid UTF-8, but a Json built in code is not
  // parsed, and no record may hold such text.
  std::string checkedString(std::string_view key, const Json& value) const {
    const auto& text = value.get_ref<const std::string&>();
    if (!unicode::isValidUTF8(text)) {
      throw CodingError(Kind::dataCorrupted, appending(path_, key), "The string is not valid UTF-8.");
    }
    return text;
  }

  const Json& object_;
  CodingPath path_;
};

class JSONDecoderImpl final : public Decoder {
public:
  JSONDecoderImpl(const Json& value, CodingPath path) : value_(value), path_(std::move(path)) {}

  CodingPath codingPath() const override { return path_; }

  std::unique_ptr<KeyedDecodingContainerBase> keyedContainer() const override {
    // Null is an absent value rather than a wrong one, as the platform's own
    // decoder reports it; every other non-object is a type mismatch.
    if (value_.is_null()) {
      throw CodingError(Kind::valueNotFound, path_, "Cannot get keyed decoding container -- found null value instead.");
    }
    if (!value_.is_object()) {
      throw CodingError(Kind::typeMismatch, path_,
                        "Expected to decode Dictionary<String, Any> but found " + typeDescription(value_) +
                            " instead.");
    }
    return std::make_unique<JSONKeyedDecodingContainer>(value_, path_);
  }

private:
  const Json& value_;
  CodingPath path_;
};

// Thrown from inside nlohmann's parser callback to stop the parse at once.
struct RefusedWhileParsing {
  std::string description;
};

// A few bytes of the input as a person can read them in one line, no byte
// of it raw.
std::string excerpt(std::string_view bytes) { return unicode::escapedForDisplay(bytes); }

// nlohmann's parse error as the platform's decoder words one: where in the
// text (line and column, counted here from the byte the parser stopped at),
// what it was reading and what it found, without the library's own
// prefix or the raw bytes it last read.
std::string parseErrorDescription(std::string_view data, const Json::parse_error& error, TextPosition& position) {
  const std::size_t stop = std::min<std::size_t>(error.byte == 0 ? 0 : error.byte - 1, data.size());
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < stop; ++i) {
    if (data[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  std::string what = error.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax
  //  error while parsing value - invalid literal; last read: 'tru?'"
  std::string reading;
  if (const auto at = what.find("while parsing "); at != std::string::npos) {
    const auto dash = what.find(" - ", at);
    if (dash != std::string::npos) {
      reading = what.substr(at + 14, dash - at - 14);
      what = what.substr(dash + 3);
    }
  } else if (const auto colon = what.find(": "); colon != std::string::npos) {
    what = what.substr(colon + 2);
  }
  std::string lastRead;
  if (const auto last = what.find("; last read: "); last != std::string::npos) {
    lastRead = what.substr(last + 13);
    what = what.substr(0, last);
    if (lastRead.size() >= 2 && lastRead.front() == '\'' && lastRead.back() == '\'') {
      lastRead = lastRead.substr(1, lastRead.size() - 2);
    }
  }
  // The raw bytes of the token are taken from the input, not from the
  // library's rendering of them.
  std::string near;
  if (!lastRead.empty() && stop <= data.size()) {
    const std::size_t from = stop >= 16 ? stop - 16 : 0;
    near = excerpt(data.substr(from, std::min<std::size_t>(stop + 1, data.size()) - from));
  }
  // A column counts characters, as an editor does, not bytes.
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < stop; ++i)
    column += (static_cast<unsigned char>(data[i]) & 0xC0) != 0x80 ? 1 : 0;
  position = TextPosition{.line = line, .column = column};
  std::string out = "The given data was not valid JSON: at line " + std::to_string(line) + ", column " +
                    std::to_string(position.column);
  if (!reading.empty()) out += ", reading " + (reading == "value" ? std::string("a value") : "the " + reading);
  out += ": " + excerpt(what);
  if (!near.empty()) out += " after '" + near + "'";
  out += ".";
  return out;
}

// Builds the document as the library's own parser would (a key written twice
// keeps its first place and its last value), but finds a key already in its
// object by hashing instead of by comparing it with every key before it: an
// object of sixty thousand keys is read in milliseconds, not seconds.
class DocumentBuilder {
public:
  explicit DocumentBuilder(int depthLimit) : depthLimit_(depthLimit) {}

  Json document;

  // Where the parser is: the path of the value it reads next.
  CodingPath pathHere() const {
    CodingPath path;
    for (const Open& o : open_) {
      if (o.value.is_array()) {
        path.push_back({std::to_string(o.value.size()), static_cast<int>(o.value.size())});
      } else {
        path.push_back({o.key, std::nullopt});
      }
    }
    return path;
  }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
  bool string(Json::string_t& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& key) {
    open_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& error) { throw error; }

private:
  struct Open {
    Json value;
    std::string key; // an object's key waiting for its value
    std::unordered_map<std::string, std::size_t> places;
  };

  bool open(Json value) {
    // The top level is depth 0, so the 65th level is refused as it opens.
    if (open_.size() >= static_cast<std::size_t>(depthLimit_)) {
      throw RefusedWhileParsing{"The given data nests deeper than " + std::to_string(depthLimit_) + " levels."};
    }
    open_.push_back(Open{std::move(value), {}, {}});
    return true;
  }

  bool close() {
    Json value = std::move(open_.back().value);
    open_.pop_back();
    return put(std::move(value));
  }

  bool put(Json value) {
    if (open_.empty()) {
      document = std::move(value);
      return true;
    }
    Open& c = open_.back();
    if (c.value.is_array()) {
      c.value.push_back(std::move(value));
      return true;
    }
    // The ordered map is a vector of pairs; its own emplace would look
    // through every key again.
    auto& pairs = static_cast<Json::object_t::Container&>(c.value.get_ref<Json::object_t&>());
    const auto [place, fresh] = c.places.try_emplace(c.key, pairs.size());
    if (fresh) {
      pairs.emplace_back(std::move(c.key), std::move(value));
    } else {
      pairs[place->second].second = std::move(value);
    }
    return true;
  }

  int depthLimit_;
  std::vector<Open> open_;
};

} // namespace

std::unique_ptr<Encoder> JSONEncoder::makeEncoder(Json& out) { return std::make_unique<JSONEncoderImpl>(out); }

Json JSONDecoder::parse(std::string_view data) const {
  if (data.size() > maxInputBytes) {
    throw CodingError(Kind::dataCorrupted, {},
                      "The given data is " + std::to_string(data.size()) + " bytes, over the limit of " +
                          std::to_string(maxInputBytes) + " bytes.");
  }
  if (data.empty()) throw CodingError(Kind::dataCorrupted, {}, "The given data was empty.");

  DocumentBuilder builder(depthLimit);
  try {
    Json::sax_parse(data.begin(), data.end(), &builder);
    return std::move(builder.document);
  } catch (const RefusedWhileParsing& refused) {
    throw CodingError(Kind::dataCorrupted, {}, refused.description);
  } catch (const Json::out_of_range& error) {
    // 406: a number such as 1e400 that strtod can only make infinite. The
    // parser refuses it rather than keep an infinity no JSON number means,
    // and says where it is, since a reader cannot point at it afterwards.
    if (error.id == 406) {
      CodingPath at = builder.pathHere();
      std::string pointer;
      for (const CodingPathElement& e : at)
        pointer += "/" + jsonPointerStep(e.stringValue);
      throw CodingError(Kind::dataCorrupted, std::move(at),
                        "The given data holds a number that does not fit a double" +
                            (pointer.empty() ? std::string(".") : " at " + pointer + "."));
    }
    throw CodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON: " + excerpt(error.what()));
  } catch (const Json::parse_error& error) {
    TextPosition position;
    std::string description = parseErrorDescription(data, error, position);
    throw CodingError(Kind::dataCorrupted, {}, std::move(description), position);
  } catch (const Json::exception& error) {
    throw CodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON: " + excerpt(error.what()));
  }
}

std::unique_ptr<Decoder> JSONDecoder::makeDecoder(const Json& value, CodingPath path) {
  return std::make_unique<JSONDecoderImpl>(value, std::move(path));
}

} // namespace platform::system
