#include "platform/host/device.hpp"

#include <cctype>

namespace platform::host {

namespace {
std::string slug(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::tolower(u));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}
} // namespace

const std::vector<DeviceProfile>& deviceProfiles() {
  static const std::vector<DeviceProfile> profiles{
      {"iPhone 15 Pro", {393, 852}, 371, 84, 160, {52.33, 36.67}, 36.67, 45, 36.67, 230, 44},
      {"iPhone 15 Pro Max", {430, 932}, 408, 84, 160, {62.33, 36.67}, 36.67, 45, 36.67, 250, 44},
  };
  return profiles;
}

const DeviceProfile& defaultDeviceProfile() { return deviceProfiles().front(); }

std::string deviceProfileNames() {
  std::string names;
  for (const DeviceProfile& p : deviceProfiles()) names += (names.empty() ? "" : ", ") + p.name;
  return names;
}

std::optional<DeviceProfile> findDeviceProfile(std::string_view name) {
  const std::string wanted = slug(name);
  for (const DeviceProfile& p : deviceProfiles()) {
    if (slug(p.name) == wanted) return p;
  }
  return std::nullopt;
}

} // namespace platform::host
