#pragma once

#include "platform/system/date.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/color_math.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// How the phone shows each presentation: the lock-screen card on a backdrop,
// and the black island in its compact, minimal and expanded shapes, each laid
// out within the device's budgets.
namespace simulator {

struct StageSettings {
  DeviceProfile device;
  const platform::toolkit::TextMeasurer* measurer = nullptr;
  platform::system::Date instant; // the instant drawn
  // The phone's interface direction: right to left mirrors every presentation.
  platform::toolkit::LayoutDirection layoutDirection = platform::toolkit::LayoutDirection::leftToRight;
  Appearance appearance = Appearance::dark;
  // The watch paired with the phone, and the app's name its Smart Stack shows.
  WatchProfile watch = defaultWatchProfile();
  std::string appName = std::string(defaultAppName);
  // What the screen shows behind the activity.
  Backdrop backdrop = Backdrop::plain;
  // Measures the watch's texts in its own system font, where the user has
  // it; none: the phone's measurer stands in.
  const platform::toolkit::TextMeasurer* watchMeasurer = nullptr;
  // The display's reduced luminance (Always-On, a watch with the wrist
  // down): timers read to the minute (rules alwaysOn.timer, watch.wristDown).
  bool luminanceReduced = false;
  // The languages whose scripts every line must be tall enough for, from
  // the phone's preferred languages and its system (tallLineLanguages).
  std::vector<std::string> typesettingLanguages = {};
};

namespace stage {
struct Fill {
  platform::toolkit::Path path;
  platform::toolkit::Color color;
};
struct Stroke {
  platform::toolkit::Path path;
  platform::toolkit::Color color;
  double width;
};
struct Content {
  platform::toolkit::LaidOutNode root;
  // Whose content it is; absent for the stage's own labels.
  std::optional<Presentation> presentation;
  // Each cuts what the one before left: the island's shape, then a region's.
  std::vector<platform::toolkit::Path> clips;
};
// Blends into what is drawn before it: the system's tints and dimming.
struct Blend {
  platform::toolkit::Path path;
  platform::toolkit::Color color;
  platform::toolkit::BlendMode mode;
};
struct Nested; // another stage, drawn in place: sheets are made of stages already laid out
} // namespace stage
using StageItem = std::variant<stage::Fill, stage::Stroke, stage::Content, stage::Nested, stage::Blend>;

struct Stage;
namespace stage {
struct Nested {
  platform::toolkit::Point offset;
  double scale = 1;
  std::shared_ptr<const Stage> stage;
  // Only this part of the nested stage, in its own points, when given.
  std::optional<platform::toolkit::Rect> part = std::nullopt;
};
} // namespace stage

// A part of a picture that rests on a model rather than on a figure the
// platform publishes, or on a measurement the stand-in font decided within
// its margin: marked on the picture and named in --json, so a team knows
// which parts of it to trust.
struct ModelMark {
  platform::toolkit::Rect region; // in the stage's points
  std::string rule;               // the rulebook row it rests on
  std::string label;              // what the picture's tag says: "model: placement"
  std::string what;               // the same in a sentence
  // The whole picture is the model's (its pixels, its layout): marked by a
  // tag in its corner only, the top leading one or, where that holds
  // something of the system's own, the bottom trailing one.
  bool whole = false;
  bool tagAtBottom = false;
};

struct Stage {
  platform::toolkit::Size size;
  std::vector<StageItem> items; // back to front, in absolute points
  // Where the content needs more room than the presentation gives.
  Diagnostics diagnostics;
  // The island's outline, on a stage that draws one: what the status bar
  // makes room for.
  std::optional<platform::toolkit::Rect> island;
  // What a designer places content by and no device shows: the camera, the
  // regions content is laid out in, the content margins and where the
  // keyline runs. Drawn over the rest only when asked (withGuides), so the
  // pixels findings are read from never hold them.
  std::vector<StageItem> guides;
  // The bands of a stage that shows several arrangements no phone shows at
  // once (the minimal view attached, then detached): each is one screen's
  // in context. Empty: the stage is one screen's. Each band's name labels
  // it where the stage is shown among others (the overview).
  struct Arrangement {
    platform::toolkit::Rect band;
    std::string name;
  };
  std::vector<Arrangement> arrangements;
  // Where the picture is a model's (ModelMark); a nested stage has its own.
  std::vector<ModelMark> models;
};

// The stage with its guides, and those of every stage it nests, drawn over it.
Stage withGuides(const Stage& stage);
// The marks' colour: an amber no design of ours uses, apart from the guides' magenta.
inline constexpr platform::toolkit::Color modelMarkColor = platform::toolkit::Color::sRGB(1, 0.69, 0);
// The guides' colour: one no design uses, so nothing drawn is mistaken for them.
inline constexpr platform::toolkit::Color guideColor = platform::toolkit::Color::sRGB(1, 0, 1);

// A picture laid out with its top-left corner at `origin`.
Stage makeStage(const PictureInfo& picture, const BuiltPresentations& views, const StageSettings& settings,
                platform::toolkit::Point origin = {});

// The stage builders of the presentation table.
Stage lockScreenStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage expandedStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage compactStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage minimalStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage standbyStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage standbyNightStage(const BuiltPresentations& views, const StageSettings& settings,
                        platform::toolkit::Point origin);
Stage standbyMinimalStage(const BuiltPresentations& views, const StageSettings& settings,
                          platform::toolkit::Point origin);
Stage alwaysOnStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage bannerStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage smartStackStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage smartStackWristDownStage(const BuiltPresentations& views, const StageSettings& settings,
                               platform::toolkit::Point origin);
Stage menuBarStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);
Stage carPlayStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin);

// A picture in its place on the device: the screen its row names, inside
// the device's bezel, with what its context builder draws around it (the
// lock screen's wallpaper, clock and date; the status bar beside the
// island). The bare stage is drawn unchanged within it.
Stage contextStage(const PictureInfo& picture, std::shared_ptr<const Stage> bare, const StageSettings& settings);

// What a context builder is handed: the device drawn so far, where its screen
// is, and the bare picture to place on it (contextStage's parts).
struct ContextFrame {
  Stage& stage;
  platform::toolkit::Rect screen;
  std::shared_ptr<const Stage> bare;
  const StageSettings& settings;
};
// The wallpaper alone, the picture at the screen's top.
void plainContext(ContextFrame& frame);
// The lock screen: date and clock above, the card near the bottom.
void lockScreenContext(ContextFrame& frame);
// The same, dimmed as the Always-On display dims it.
void alwaysOnContext(ContextFrame& frame);
// Over the Home Screen, below the status bar.
void bannerContext(ContextFrame& frame);
// The island at the top, the status bar beside it.
void compactContext(ContextFrame& frame);
// The Mac's display: its desktop and the rest of its menu bar around the
// activity's part of it.
void macContext(ContextFrame& frame);
// The car's screen in its housing.
void carContext(ContextFrame& frame);
// StandBy's landscape screen, with the camera at its side.
void standbyContext(ContextFrame& frame);
// The same with the clock StandBy shows beside its minimal view.
void standbyMinimalContext(ContextFrame& frame);

// What a picture's stage shows of the system's own that the instant alone
// changes (the watch's clock), for the key a kept picture is found by.
std::string systemTextsAt(const PictureInfo& picture, const StageSettings& settings);

// The width of a picture's stage on a device, before it is laid out: the
// columns of a sheet.
double pictureWidth(const PictureInfo& picture, const StageSettings& settings);

// A picture and its stage.
using StagedPicture = std::pair<const PictureInfo*, std::shared_ptr<const Stage>>;
// Each picture's stage with its guides, drawn over copies: the stages the
// findings were read from stay as laid out.
std::vector<StagedPicture> withGuides(const std::vector<StagedPicture>& stages);
// Each picture's stage with its model marks drawn over a copy: a dashed
// amber outline round each region and a tag saying what is the model's; a
// picture that is a model throughout gets the tag in its corner.
std::vector<StagedPicture> withModelMarks(const std::vector<StagedPicture>& stages, const StageSettings& settings);
Stage withModelMarks(const Stage& stage, const StageSettings& settings);
// Every mark of a stage and the stages it nests, in the stage's points.
std::vector<ModelMark> modelMarksOf(const Stage& stage);

// Where the stand-in font decided a text's break, shrink or cut by less than
// its margin (its text.nearThreshold findings on `laidOut`), the picture laid
// out again with each such text set that much narrower, as the system font
// may set it; its marks say which. None when no text was that close.
struct OtherOutcomeLayout {
  std::shared_ptr<const Stage> stage;
  std::vector<std::pair<std::string, double>> texts; // each text, and the share of its width it is set at
};
std::optional<OtherOutcomeLayout> otherOutcome(const PictureInfo& picture, const BuiltPresentations& views,
                                               const StageSettings& settings, const Stage& laidOut);

// A line of text in the sheets' own style, for titles and labels.
stage::Content sheetLabel(const std::string& text, platform::toolkit::Rect slot, const StageSettings& settings);

// Every stage already made, under its title, one above the other.
Stage makeOverview(const std::vector<StagedPicture>& stages, const StageSettings& settings);

// The colour behind the sheets' stages: the overview and the contact sheet.
inline constexpr platform::toolkit::Color sheetBackground = platform::toolkit::Color::sRGB(0.16, 0.17, 0.20);

void drawStage(const Stage& stage, platform::toolkit::Canvas& canvas);
void drawStageItem(const StageItem& item, platform::toolkit::Canvas& canvas);

} // namespace simulator
