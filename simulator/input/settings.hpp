#pragma once

#include "simulator/findings/codes.hpp"

#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/layout.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/presentation.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings a show takes, read once for every way in: the command line's
// options, the preview's request keys and a scenario's own keys name the
// same things the same way, and each way only says where a mistake was
// (an option, a key path) in its own terms.
namespace simulator {

// A setting named wrongly: which one, and what is wrong, with the nearest
// known name where there is one ("no device named "iphone"; did you mean …").
struct SettingError {
  // The refusal a request naming it wrongly gets: code("request.device"), …
  Code code;
  std::string message;
};

// Each reads one setting's text, or throws SettingError.
DeviceProfile readDevice(std::string_view name);
platform::system::OperatingSystemVersion readSystemVersion(std::string_view text);
platform::toolkit::LayoutDirection readLayoutDirection(std::string_view text);
Appearance readAppearance(std::string_view text);
// "plain", "light-wallpaper", "dark-wallpaper", "home-screen" or "light-app".
Backdrop readBackdrop(std::string_view text);
// The phone's preferred languages, first the interface's: "en,th", each a
// language tag ("en", "pt-BR", "zh-Hant"); at most 16.
std::vector<std::string> readLanguages(std::string_view text);
// A watch by its case size: "45", "45mm", "45 mm".
WatchProfile readWatch(std::string_view text);
// The app's name as the system shows it beside the activity: one line of text.
std::string readAppName(std::string_view text);
// "all", or surfaces by slug; each once, in the table's order.
std::vector<const PictureInfo*> readSurfaces(const std::vector<std::string>& slugs);
// A picture by slug: one of the five, or a surface.
const PictureInfo* readPicture(std::string_view slug);
IgnoreRule readIgnore(std::string_view text);
// How the team's server sends a file: "written" or "compact".
SentAs readSentAs(std::string_view text);

// One setting as every way in names it: the preview's request key, the
// command line's option, and the values it has. The page builds its controls
// and the dimensions a grid of variants may vary from these rows, and the
// command line takes its closed choices from them, so a value added to a
// table (a device, a direction) is offered everywhere at once.
struct SettingChoice {
  std::string value; // as a request and the command line write it
  std::string label; // as a person reads it
};
struct SettingRow {
  std::string_view key;    // "layoutDirection"
  std::string_view option; // "--layout-direction"
  std::string_view label;  // "Layout direction"
  std::vector<SettingChoice> choices;
  // Only the choices are taken; otherwise they are offered and any value
  // the setting's reader takes will do (a system version).
  bool closed = true;
  std::string defaultValue;
  // A grid of variants may set cells side by side along it.
  bool dimension = false;
  // Each cell of such a grid may choose its own value, apart from the page's.
  bool perCell = false;
};
const std::vector<SettingRow>& settingRows();
// The row of a request key; throws std::out_of_range for one no row has.
const SettingRow& settingRow(std::string_view key);
// A row's values, as an option's closed choices are written.
std::vector<std::string> choiceValues(const SettingRow& row);

// When a picture is drawn, and when its views were built where that is
// given: each defaults to the other, and both to now. Without a build
// instant, a push's views are built when it arrives, as on the device.
struct Instants {
  platform::system::Date at;
  std::optional<platform::system::Date> builtAt;
  platform::system::Date built() const { return builtAt.value_or(at); }
};
Instants instantsOf(std::optional<platform::system::Date> at, std::optional<platform::system::Date> builtAt,
                    platform::system::Date now);

// What a show is asked to do, as read from any way in.
struct Settings {
  DeviceProfile device = defaultDeviceProfile();
  // Absent: a scenario's own, or the default.
  std::optional<platform::system::OperatingSystemVersion> systemVersion;
  std::optional<platform::toolkit::LayoutDirection> layoutDirection;
  Appearance appearance = Appearance::dark;
  // The watch the phone is paired with, and the app's name its Smart Stack shows.
  WatchProfile watch = defaultWatchProfile();
  std::string appName = std::string(defaultAppName);
  // What the screen shows behind the activity.
  Backdrop backdrop = Backdrop::plain;
  // The phone's preferred languages, the interface's first; empty: English.
  std::vector<std::string> languages;
  // How the team's server sends a file's bytes, which the push service counts.
  SentAs sentAs = SentAs::written;
  std::vector<const PictureInfo*> surfaces;
  // Pictures laid out besides: one asked for by name. With `onlyNamed`, it
  // and the surfaces are all that is laid out, not the device's defaults.
  const PictureInfo* named = nullptr;
  bool onlyNamed = false;
};

} // namespace simulator
