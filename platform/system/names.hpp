#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform::system {

// One table per enumeration gives both directions, name to value and back,
// so a value's spelling is written in one place only.
template <class E> struct Named {
  E value;
  std::string_view name;
};

template <class E, std::size_t N> constexpr std::string_view nameIn(const Named<E> (&table)[N], E value) {
  for (const Named<E>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

template <class E, std::size_t N>
constexpr std::optional<E> valueIn(const Named<E> (&table)[N], std::string_view name) {
  for (const Named<E>& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

} // namespace platform::system
