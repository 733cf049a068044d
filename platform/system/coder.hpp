#pragma once

#include "platform/system/date.hpp"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The platform's keyed coding: a record writes and reads its fields through
// keyed containers, and never sees the coded form.
namespace platform::system {

// One step of a coding path: a key's string value, or an index into a list.
struct CodingPathElement {
  std::string stringValue;
  std::optional<int> intValue;
  friend bool operator==(const CodingPathElement&, const CodingPathElement&) = default;
};
using CodingPath = std::vector<CodingPathElement>;

// Where in a text its reading stopped, 1-based.
struct TextPosition {
  std::size_t line = 1, column = 1;
};

// The platform coder's error kinds, each with the path where it happened.
class CodingError : public std::exception {
public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted, invalidValue };

  CodingError(Kind kind, CodingPath codingPath, std::string debugDescription,
              std::optional<TextPosition> position = std::nullopt);

  Kind kind() const { return kind_; }
  const CodingPath& codingPath() const { return codingPath_; }
  const std::string& debugDescription() const { return debugDescription_; }
  // For text that is not JSON, where the reading stopped.
  const std::optional<TextPosition>& position() const { return position_; }
  // "keyNotFound", "typeMismatch", …
  static std::string_view kindName(Kind kind);
  // The path as "aps.content-state.endsAt", or "(top level)".
  std::string pathString() const;
  // One readable line: kind, path and description.
  const char* what() const noexcept override { return what_.c_str(); }

private:
  Kind kind_;
  CodingPath codingPath_;
  std::string debugDescription_;
  std::optional<TextPosition> position_;
  std::string what_;
};

// Coding keys are enumerations with a free function `stringValue(Key)`
// found by argument-dependent lookup.
template <class Key>
concept CodingKey = requires(Key key) {
  { stringValue(key) } -> std::convertible_to<std::string_view>;
};

class KeyedEncodingContainerBase {
public:
  virtual ~KeyedEncodingContainerBase() = default;
  virtual void encode(Date value, std::string_view key) = 0;
  virtual void encode(std::string_view value, std::string_view key) = 0;
  // Writes nothing when the value is absent.
  virtual void encodeIfPresent(const std::optional<std::string>& value, std::string_view key) {
    if (value) encode(std::string_view(*value), key);
  }
};

template <CodingKey Key> class KeyedEncodingContainer {
public:
  explicit KeyedEncodingContainer(std::unique_ptr<KeyedEncodingContainerBase> base) : base_(std::move(base)) {}
  void encode(Date value, Key key) { base_->encode(value, stringValue(key)); }
  void encode(std::string_view value, Key key) { base_->encode(value, stringValue(key)); }
  void encodeIfPresent(const std::optional<std::string>& value, Key key) {
    base_->encodeIfPresent(value, stringValue(key));
  }

private:
  std::unique_ptr<KeyedEncodingContainerBase> base_;
};

class Encoder {
public:
  virtual ~Encoder() = default;
  virtual CodingPath codingPath() const = 0;
  virtual std::unique_ptr<KeyedEncodingContainerBase> keyedContainer() = 0;

  template <CodingKey Key> KeyedEncodingContainer<Key> container() {
    return KeyedEncodingContainer<Key>(keyedContainer());
  }
};

class KeyedDecodingContainerBase {
public:
  virtual ~KeyedDecodingContainerBase() = default;
  virtual bool contains(std::string_view key) const = 0;
  virtual Date decodeDate(std::string_view key) const = 0;
  virtual std::string decodeString(std::string_view key) const = 0;
  // A missing key or a null reads as absent; another type is an error.
  virtual std::optional<std::string> decodeStringIfPresent(std::string_view key) const = 0;
};

template <CodingKey Key> class KeyedDecodingContainer {
public:
  explicit KeyedDecodingContainer(std::unique_ptr<KeyedDecodingContainerBase> base) : base_(std::move(base)) {}
  bool contains(Key key) const { return base_->contains(stringValue(key)); }

  template <class T> T decode(Key key) const {
    if constexpr (std::is_same_v<T, Date>) {
      return base_->decodeDate(stringValue(key));
    } else {
      static_assert(std::is_same_v<T, std::string>, "the containers hold dates and strings");
      return base_->decodeString(stringValue(key));
    }
  }

  template <class T> std::optional<T> decodeIfPresent(Key key) const {
    static_assert(std::is_same_v<T, std::string>, "only optional strings are read");
    return base_->decodeStringIfPresent(stringValue(key));
  }

private:
  std::unique_ptr<KeyedDecodingContainerBase> base_;
};

class Decoder {
public:
  virtual ~Decoder() = default;
  virtual CodingPath codingPath() const = 0;
  // Fails with typeMismatch when the value here is not a keyed container.
  virtual std::unique_ptr<KeyedDecodingContainerBase> keyedContainer() const = 0;

  template <CodingKey Key> KeyedDecodingContainer<Key> container() const {
    return KeyedDecodingContainer<Key>(keyedContainer());
  }
};

// A type the coder can write and read: `void encode(Encoder&) const` and
// `static T decode(const Decoder&)`.
template <class T>
concept Encodable = requires(const T& value, Encoder& encoder) {
  value.encode(encoder);
};
template <class T>
concept Decodable = requires(const Decoder& decoder) {
  { T::decode(decoder) } -> std::same_as<T>;
};

} // namespace platform::system
