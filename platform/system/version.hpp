#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  // clang-tidy 14 reads the comparison category's literal 0 in a defaulted
  // three-way comparison as a null pointer.
  friend constexpr auto operator<=>(OperatingSystemVersion,
                                    OperatingSystemVersion) = default; // NOLINT(modernize-use-nullptr)
  // "16", "16.2" or "16.2.1"; absent for anything else.
  static std::optional<OperatingSystemVersion> parse(std::string_view text);
  std::string string() const;
};

// The platform version query: the version pinned on this thread, or the
// default the simulated phone runs.
namespace SystemVersion {
OperatingSystemVersion current();
bool isAtLeast(OperatingSystemVersion version);
inline constexpr OperatingSystemVersion defaultVersion{18, 0, 0};
} // namespace SystemVersion

// Pins the version the query answers on this thread for a scope, so renders
// for different systems can run at once.
class ScopedSystemVersion {
public:
  explicit ScopedSystemVersion(OperatingSystemVersion version);
  ~ScopedSystemVersion();
  ScopedSystemVersion(const ScopedSystemVersion&) = delete;
  ScopedSystemVersion& operator=(const ScopedSystemVersion&) = delete;

private:
  std::optional<OperatingSystemVersion> previous_;
};

} // namespace platform::system
