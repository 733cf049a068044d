#pragma once

#include "platform/system/version.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

// Space kept clear inside a presentation's edge, in points.
struct Margins {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
};

// A phone's presentations, in points: the published budgets, and the model of
// the island around them (docs/island-model.md says where each figure comes from).
struct DeviceProfile {
  std::string name;
  // As a command line names it: "iphone-15-pro".
  std::string slug;
  platform::toolkit::Size screen;
  // Pixels a point on its screen: what a screenshot from it is drawn at.
  double scale = 3;

  enum class Kind { phone, iPad };
  Kind kind = Kind::phone;

  // Where a figure comes from: the page that publishes it and what it says,
  // in our words; or, without a page, why the model takes it.
  struct Source {
    std::string_view page;
    std::string_view basis;
  };
  // The device's own figures, each a row of the rulebook (deviceRules).
  Source screenSource;
  Source cardSource;    // the lock-screen and expanded widths
  Source islandSource;  // the compact size; none without an island
  Source featureSource; // which of the island, Always-On and StandBy it has

  // The display's rounded corners, which cut the screen's picture (rule
  // device.displayCorners, a model); 0 for a square display.
  double displayCornerRadius = 0;

  // What the device has. Without a Dynamic Island an alert shows the
  // lock-screen presentation as a banner instead of the expanded island.
  bool dynamicIsland = true;
  bool alwaysOn = true;
  bool standBy = true;

  // The lock-screen card: full width less the screen's side margins, its
  // height its content's within these bounds.
  double lockScreenWidth = 0;
  double lockScreenMinHeight = 0;
  double lockScreenMaxHeight = 0;

  // The island's top edge, from the top of the screen, and the sensor area
  // (the TrueDepth camera) at its top centre, which nothing may cover.
  double islandTop = 0;
  platform::toolkit::Size camera;

  // Expanded: as wide as the card, as tall as its regions need within bounds.
  double expandedWidth = 0;
  double expandedMinHeight = 0;
  double expandedMaxHeight = 0;
  double expandedCornerRadius = 0;
  Margins expandedMargins;
  // Between a region beside the camera and the camera itself.
  double expandedCameraGap = 0;

  // Compact: leading and trailing either side of the camera. Each side is
  // `compactSide` wide by default; the island widens to fit its content, both
  // sides alike so that it stays centred on the camera, up to the expanded width.
  double compactSide = 0;
  double compactHeight = 0;
  double compactOuterMargin = 0; // towards the island's rounded end
  double compactInnerMargin = 0; // towards the camera

  // Minimal: a pill as wide as its content within these bounds.
  double minimalMinWidth = 0;
  double minimalMaxWidth = 0;
  double minimalHeight = 0;
  double minimalMargin = 0;
  // Between the island and the detached minimal view beside it.
  double minimalDetachedGap = 0;

  // The first system that shows Live Activities on such a device.
  platform::system::OperatingSystemVersion liveActivitiesSince() const;

  double compactDefaultWidth() const { return 2 * compactSide + camera.width; }
  // The widest a compact side may grow: the island then spans the expanded width.
  double compactMaxSide() const { return (expandedWidth - camera.width) / 2; }
};

const std::vector<DeviceProfile>& deviceProfiles();

// The device table's figures as rows of the rulebook: "device.iphone-15-pro.screen", …
struct DeviceRule {
  std::string id;
  std::string what;
  std::string value;
  std::string_view source; // none: a model
  std::string_view basis;
};
std::vector<DeviceRule> deviceRules();
const DeviceProfile& defaultDeviceProfile();
// "iPhone 15 Pro (iphone-15-pro), …", for help and error texts.
std::string deviceProfileNames();

// A watch paired with the phone, at one published case size: its screen and
// the Smart Stack's platter on it, in points (docs/surfaces.md).
struct WatchProfile {
  int millimetres = 0;
  std::string name; // "45 mm"
  platform::toolkit::Size screen;
  platform::toolkit::Size platter; // a widget's size on this watch
  // A model: the published figures give the screen's bounds, not its corners.
  double displayCornerRadius = 0;
};
const std::vector<WatchProfile>& watchProfiles();
// The smallest, in both directions, so a platter that fits it fits every case.
const WatchProfile& defaultWatchProfile();
// By its size: "45", "45mm" or "45 mm".
std::optional<WatchProfile> findWatchProfile(std::string_view name);
// "40 mm, 41 mm, …", for help and error texts.
std::string watchProfileNames();
// The app's name, which the system takes from the app that is not part of
// this system: without one given, a placeholder that reads as one, as the
// platform's design templates write it.
inline constexpr std::string_view defaultAppName = "App Name";

// The interface directions a phone is set to, as options and files name
// them: "ltr" (English, …) and "rtl" (Arabic, Hebrew, …).
std::string_view name(platform::toolkit::LayoutDirection direction);
std::optional<platform::toolkit::LayoutDirection> layoutDirectionNamed(std::string_view name);
// The phone's appearance: dark draws the island's keyline and the default
// dark lock-screen background; light the default light one.
enum class Appearance { dark, light };
std::string_view name(Appearance appearance);
std::optional<Appearance> appearanceNamed(std::string_view name);

// What the phone's screen shows behind the activity, to judge the card, the
// island's black and its keyline against: the plain grey the pictures are
// drawn on by default; a light and a dark wallpaper; the Home Screen, a grid
// of plain app-icon shapes over the dark wallpaper; a light app. All drawn
// by the tool (docs/surfaces.md); the lock screen shows a wallpaper alone,
// the light one behind a light app.
enum class Backdrop { plain, lightWallpaper, darkWallpaper, homeScreen, lightApp };
// "plain", "light-wallpaper", "dark-wallpaper", "home-screen", "light-app".
std::string_view name(Backdrop backdrop);
std::optional<Backdrop> backdropNamed(std::string_view name);
const std::vector<Backdrop>& allBackdrops();
// "a light wallpaper", as a picture's caption says it.
std::string_view describe(Backdrop backdrop);

// Of the phone's preferred languages, those whose scripts make every line
// taller on `version` (rules text.typesettingLanguage, text.tallScripts):
// their primary subtags, in order; none before 17.0.
std::vector<std::string> tallLineLanguages(const std::vector<std::string>& preferred,
                                           platform::system::OperatingSystemVersion version);

// "Thai (th)": a tall script's language as rule text.tallScripts names it.
std::string tallScriptLanguageName(std::string_view code);

// Each profile's name as a command line writes it: "iphone-15-pro".
std::vector<std::string> deviceProfileSlugs();
// By name ("iPhone 15 Pro") or its slug ("iphone-15-pro"), ignoring case.
std::optional<DeviceProfile> findDeviceProfile(std::string_view name);
// For a name that is no device's: the known one of the same family and size
// nearest to it ("iphone-17" is nearest "iphone-16", "iphone-17-pro-max"
// "iphone-16-pro-max", "ipad-pro-12-9" "ipad-13"); none for another family.
std::optional<std::string> nearestDeviceSlug(std::string_view name);
// Whether two names are of one family and generation (or screen size), as a
// misspelling of a model's name is of that model's.
bool sameGeneration(std::string_view a, std::string_view b);

} // namespace simulator
