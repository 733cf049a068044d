#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend constexpr auto operator<=>(OperatingSystemVersion, OperatingSystemVersion) = default;
  // "16", "16.2" or "16.2.1"; absent for anything else.
  static std::optional<OperatingSystemVersion> parse(std::string_view text);
  std::string string() const;
};

// The platform version query, answered from the version the host was set to.
namespace SystemVersion {
OperatingSystemVersion current();
void set(OperatingSystemVersion version);
bool isAtLeast(OperatingSystemVersion version);
inline constexpr OperatingSystemVersion defaultVersion{18, 0, 0};
} // namespace SystemVersion

} // namespace platform::system
