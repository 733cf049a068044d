#pragma once

#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"
#include "platform/system/hasher.hpp"
#include "platform/system/unicode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

// A record declared once: each field's coding key, its name as the coder
// writes it and its member, in coding order. Encoding, decoding, the key
// names, equality and hashing are all read from that one declaration, so a
// new field is one row of it.
namespace platform::system {

template <class Owner, class Key, class T> struct RecordField {
  Key key;
  std::string_view name;
  T Owner::*member;
};

template <class Owner, class Key, class T>
constexpr RecordField<Owner, Key, T> field(Key key, std::string_view name, T Owner::*member) {
  return {key, name, member};
}

// The name of `key` among `fields`; empty for a key no field has.
template <class Key, class Fields> constexpr std::string_view fieldName(const Fields& fields, Key key) {
  std::string_view found;
  std::apply([&](const auto&... f) { ((f.key == key ? (found = f.name, 0) : 0), ...); }, fields);
  return found;
}

// The key whose name is exactly `name`; letter case counts.
template <class Key, class Fields> constexpr std::optional<Key> fieldKey(const Fields& fields, std::string_view name) {
  std::optional<Key> found;
  std::apply([&](const auto&... f) { ((f.name == name && !found ? (found = f.key, 0) : 0), ...); }, fields);
  return found;
}

namespace record_detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// Texts compare by canonical equivalence, so a precomposed and a decomposed
// "é" are the same text; an absent one differs from an empty one.
inline bool same(const Date& a, const Date& b) { return a == b; }
inline bool same(const std::string& a, const std::string& b) { return unicode::canonicallyEqual(a, b); }
template <class T> bool same(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// Texts are hashed in NFC, so that canonically equal records hash alike.
inline void feed(Hasher& hasher, const Date& value) { hasher.combine(value.timeIntervalSinceReferenceDate()); }
inline void feed(Hasher& hasher, const std::string& value) { hasher.combine(std::string_view(unicode::nfc(value))); }
template <class T> void feed(Hasher& hasher, const std::optional<T>& value) {
  hasher.combine(static_cast<std::uint8_t>(value ? 1 : 0));
  if (value) feed(hasher, *value);
}
} // namespace record_detail

template <class Owner, class Fields> void encodeFields(const Owner& owner, Encoder& encoder, const Fields& fields) {
  using Key = std::remove_cvref_t<decltype(std::get<0>(fields).key)>;
  auto container = encoder.container<Key>();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& value = owner.*f.member;
              if constexpr (record_detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
                container.encodeIfPresent(value, f.key);
              } else {
                container.encode(value, f.key);
              }
            }(),
            ...);
      },
      fields);
}

// Each field in order, so the first faulty key is the one reported.
template <class Owner, class Fields> Owner decodeFields(const Decoder& decoder, const Fields& fields) {
  using Key = std::remove_cvref_t<decltype(std::get<0>(fields).key)>;
  const auto container = decoder.container<Key>();
  Owner owner{};
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using T = std::remove_cvref_t<decltype(owner.*f.member)>;
              if constexpr (record_detail::IsOptional<T>::value) {
                owner.*f.member = container.template decodeIfPresent<typename T::value_type>(f.key);
              } else {
                owner.*f.member = container.template decode<T>(f.key);
              }
            }(),
            ...);
      },
      fields);
  return owner;
}

template <class Owner, class Fields> bool sameFields(const Owner& a, const Owner& b, const Fields& fields) {
  return std::apply([&](const auto&... f) { return (record_detail::same(a.*f.member, b.*f.member) && ...); }, fields);
}

template <class Owner, class Fields> void hashFields(const Owner& owner, Hasher& hasher, const Fields& fields) {
  std::apply([&](const auto&... f) { (record_detail::feed(hasher, owner.*f.member), ...); }, fields);
}

} // namespace platform::system
