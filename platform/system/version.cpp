#include "platform/system/version.hpp"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>

namespace platform::system {

std::optional<OperatingSystemVersion> OperatingSystemVersion::parse(std::string_view text) {
  int parts[3] = {0, 0, 0};
  std::size_t count = 0;
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (true) {
    if (count == 3 || p == end || *p < '0' || *p > '9') return std::nullopt; // no sign, no empty part
    const auto [next, error] = std::from_chars(p, end, parts[count]);
    if (error != std::errc{}) return std::nullopt;
    ++count;
    p = next;
    if (p == end) break;
    if (*p != '.') return std::nullopt;
    ++p;
  }
  return OperatingSystemVersion{parts[0], parts[1], parts[2]};
}

std::string OperatingSystemVersion::string() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor);
  if (patch != 0) out += '.' + std::to_string(patch);
  return out;
}

namespace {
thread_local std::optional<OperatingSystemVersion> pinnedVersion;
} // namespace

namespace SystemVersion {

OperatingSystemVersion current() { return pinnedVersion.value_or(defaultVersion); }

bool isAtLeast(OperatingSystemVersion required) { return current() >= required; }

} // namespace SystemVersion

ScopedSystemVersion::ScopedSystemVersion(OperatingSystemVersion version)
    : previous_(std::exchange(pinnedVersion, version)) {}

ScopedSystemVersion::~ScopedSystemVersion() { pinnedVersion = previous_; }

} // namespace platform::system
