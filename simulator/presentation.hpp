#pragma once

#include "platform/toolkit/geometry.hpp"

#include <optional>
#include <string_view>
#include <vector>

// Every presentation the simulator shows, in one table: its names, the
// picture it is drawn in, where the device shows it, and how its stage is
// laid out. A new presentation is a row here and its stage builder, nothing
// else: findings, frames, files, options and sheets all read this table.
namespace simulator {

// The five presentations the extension declares, then the surfaces: the
// other places the system shows them (StandBy, Always-On, the banner, the
// watch), each drawn from one of the five.
enum class Presentation {
  lockScreen,
  expanded,
  compactLeading,
  compactTrailing,
  minimal,
  standby,
  standbyNight,
  standbyMinimal,
  alwaysOn,
  banner,
  smartStack,
  smartStackWristDown,
  menuBar,
  carPlay
};

// Where the device shows a presentation, which decides when it is shown
// (rules::showsOnLockScreen, rules::showsInIsland).
enum class Place { lockScreen, island };

// What a presentation needs of the device, and of the moment, to be shown.
enum class Needs {
  nothing,
  dynamicIsland,
  alertWithoutIsland, // the banner: an alert on a device with no island
  standBy,
  alwaysOn,
  watch,     // the Smart Stack (rules::smartStackSince)
  pairedMac, // a Mac's menu bar (rules::macMenuBarSince)
  carPlay,   // CarPlay (rules::carPlaySince)
};

// The screen a presentation is shown on: the phone upright, the phone on
// its side (StandBy), the watch's own, a paired Mac's display or a car's.
enum class Screen { portrait, landscape, watch, mac, car };

struct Stage;
struct StageSettings;
struct BuiltPresentations;
struct PictureInfo;
// Lays out a picture's presentations with its top-left corner at `origin`.
using StageBuilder = Stage (*)(const BuiltPresentations& views, const StageSettings& settings,
                               platform::toolkit::Point origin);
// What the device shows around a picture on its screen (the clock above the
// lock screen, the status bar beside the compact island, …): `screen` is
// where the picture lies, to be filled in on `stage`.
struct ContextFrame;
using ContextBuilder = void (*)(ContextFrame& frame);

struct PresentationInfo {
  Presentation presentation;
  std::string_view key;   // "compactLeading": JSON keys and findings
  std::string_view label; // "compact leading": how a message names it
  // The picture it is drawn in: presentations that share one are laid out
  // together (compact leading and trailing sit either side of the camera).
  std::string_view picture;    // "compact": file names and --presentation
  std::string_view title;      // "Dynamic Island, compact leading and trailing"
  std::string_view shortTitle; // "Compact": where room is short
  Place place;
  Needs needs;
  // Shown only when asked for (--surfaces): the five are shown by default.
  bool surface;
  StageBuilder stage;
  Screen screen;
  ContextBuilder context;
  // The rulebook row of the model its pixels are drawn by, where the
  // platform gives no figure for them (Always-On's dimming, Night Mode's
  // tint): findings read on them are the model's.
  std::string_view pixelModel = {};
};

const std::vector<PresentationInfo>& presentationTable();
// A row after the built-in ones, with a Presentation value of its own: what
// every command, the preview and the sheets then show like any other. Before
// anything is shown on other threads; a few rows at most.
void addPresentation(PresentationInfo info);
const PresentationInfo& infoOf(Presentation presentation);
// "compactLeading".
std::string_view name(Presentation presentation);
// "compact leading".
std::string_view label(Presentation presentation);
std::optional<Presentation> presentationNamed(std::string_view key);

// A picture: the presentations drawn on one stage, in table order.
struct PictureInfo {
  std::string_view slug;
  std::string_view title;
  std::string_view shortTitle;
  Place place;
  Needs needs;
  bool surface;
  StageBuilder stage;
  Screen screen;
  ContextBuilder context;
  std::vector<Presentation> presentations;
};
const std::vector<PictureInfo>& pictureTable();
// By slug ("lock-screen", "compact"); none for any other text.
const PictureInfo* pictureWithSlug(std::string_view slug);
// The pictures of the five presentations, in table order: what is shown
// when no surface is asked for.
std::vector<const PictureInfo*> allPictures();
// The surfaces' pictures, in table order.
std::vector<const PictureInfo*> surfacePictures();

} // namespace simulator
