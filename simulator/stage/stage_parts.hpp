#pragma once

#include "simulator/rules.hpp"

#include "platform/system/date.hpp"
#include "platform/toolkit/alignment.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "platform/toolkit/view.hpp"
#include "simulator/device/device.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The parts the stages are made of, shared by the presentations' stages, the
// surfaces' and the device around them. Private to the stages.
namespace simulator::detail {

// The screen around a presentation: a neutral wallpaper.
inline constexpr platform::toolkit::Color backdrop = platform::toolkit::Color::sRGB(0.36, 0.39, 0.45);

platform::toolkit::LayoutOptions layoutOptions(const StageSettings& settings);

// Where the pictures lie on the phone's screen, which the backdrop behind
// them follows: the lock-screen card this far above the screen's bottom
// edge (over the flashlight and camera buttons), the banner below the
// status bar of a device without an island (a model read from screenshots).
inline constexpr double cardBottomSpace = 110;
inline constexpr double plainStatusBarHeight = 20, iPadStatusBarHeight = 24;
double statusBarHeight(const DeviceProfile& device);

// The settings' backdrop where it shows in `area` of a stage whose screen's
// top-left corner lies at `screenOrigin`: the lock screen's (`unlocked`
// false) or the Home Screen's and apps' (true). `screenSize` is the
// device's screen unless given.
void drawBackdrop(Stage& stage, platform::toolkit::Rect area, platform::toolkit::Point screenOrigin,
                  const StageSettings& settings, bool unlocked,
                  std::optional<platform::toolkit::Size> screenSize = std::nullopt);

// In a right-to-left interface the system draws a screen as its mirror image
// about the screen's centre: a slot on the left goes to the right, and what
// aligns to a slot's left edge aligns to its right. The content itself is
// mirrored by the layout, inside its slot.
struct Mirror {
  platform::toolkit::Rect screen;
  bool rightToLeft = false;
  Mirror(platform::toolkit::Rect screen, const StageSettings& settings)
      : screen(screen), rightToLeft(settings.layoutDirection == platform::toolkit::LayoutDirection::rightToLeft) {}
  platform::toolkit::Rect operator()(platform::toolkit::Rect r) const {
    if (rightToLeft) r.origin.x = 2 * screen.minX() + screen.size.width - r.origin.x - r.size.width;
    return r;
  }
  platform::toolkit::Alignment operator()(platform::toolkit::Alignment a) const {
    using H = platform::toolkit::HorizontalAlignment;
    if (rightToLeft && a.horizontal != H::center) a.horizontal = a.horizontal == H::leading ? H::trailing : H::leading;
    return a;
  }
};

// Where a finding is: the presentation, and how a message names the place.
struct Where {
  Presentation presentation;
  std::string label;
};

// Marks `region` of the stage as resting on the model row `rule`.
void markModel(Stage& stage, platform::toolkit::Rect region, std::string rule, std::string label, std::string what);
// Marks the whole stage as the model's (its pixels or its layout).
void markWhole(Stage& stage, std::string rule, std::string label, std::string what, bool tagAtBottom = false);

// The layout's findings (layout_findings.cpp): texts that did not fit as set;
// content outside `visible`, or wider than the width it was given; content
// taller than the `budget` the presentation may take.
void addFits(const std::vector<platform::toolkit::TextFit>& fits, const Where& where,
             const platform::toolkit::TextMeasurer* measurer, Stage& stage,
             const platform::toolkit::LaidOutNode* root = nullptr);
void checkCut(const platform::toolkit::LaidOutNode& root, std::optional<double> given, platform::toolkit::Rect visible,
              const Where& where, Stage& stage);
void overflowHeight(double ideal, double budget, const Where& where, Stage& stage);

// Lays `view` out for `proposal`, aligned in `box`, and notes the texts that
// did not fit and any part of it that falls outside `visible`.
platform::toolkit::LaidOutNode place(const platform::toolkit::View& view, platform::toolkit::ProposedSize proposal,
                                     platform::toolkit::Rect box, platform::toolkit::Alignment align,
                                     platform::toolkit::Rect visible, const Where& where, const StageSettings& settings,
                                     Stage& stage);

// An island shape, black, with the activity's keyline where the appearance
// draws one.
platform::toolkit::Path drawIslandShape(Stage& stage, platform::toolkit::Rect island, double cornerRadius,
                                        const std::vector<platform::toolkit::Modifier>* modifiers,
                                        bool continuous = true);

// The lock-screen card, its top-left corner at `at`: the card's background,
// unless `withBackground` is false and the view sets one (StandBy extends it
// to the whole screen instead), and its content, with its findings.
struct Card {
  Stage stage;
  platform::toolkit::Rect frame;
  // The background the card is drawn on, when the view sets one.
  std::optional<platform::toolkit::Color> tint;
};
Card lockScreenCard(const BuiltPresentations& views, const StageSettings& settings, bool withBackground,
                    platform::toolkit::Point at);
// The card on its stage, a strip of the screen's width: on the lock screen
// (`unlocked` false) above the buttons, or as a banner below the status bar.
Stage cardStage(const BuiltPresentations& views, const StageSettings& settings, platform::toolkit::Point origin,
                bool unlocked);

// A platter of the small family's default view, as the watch and CarPlay
// show it: the app's name at its top, the compact leading and trailing
// views below it in the lower corners, on one baseline; `label` begins how a
// message names each side ("Smart Stack (40 mm").
struct PlatterStyle {
  double inset;
  double nameSize;
  double nameGap;
  platform::toolkit::Color nameColor;
};
void platterContent(Stage& stage, const BuiltPresentations& views, const StageSettings& settings,
                    platform::toolkit::Rect platter, const platform::toolkit::Path& shape, const PlatterStyle& style,
                    Presentation as, const std::string& label, const Mirror& mirror);

// A model of the Always-On display's reduced luminance (rule
// alwaysOn.dimming): every channel scaled (a multiply blend with this grey),
// after the presentation is drawn in the dark appearance; what surrounds the
// card in context is dimmed the same.
inline constexpr platform::toolkit::Color alwaysOnDimming =
    platform::toolkit::Color::sRGB(rules::alwaysOnDimming, rules::alwaysOnDimming, rules::alwaysOnDimming);

// The time as the system's clocks tell it ("9:41"), in UTC: the simulated
// phone's time zone.
std::string clockText(platform::system::Date at);

// A rounded display's corners, cut from the screen's square ones in the
// colour around it.
void displayCorners(Stage& stage, platform::toolkit::Rect screen, double radius, platform::toolkit::Color outside);

// The paired Mac's and the car's screens (rules menuBar.layout and
// carPlay.sizes, models): the menu bar's part the activity is drawn in,
// the display around it, and the car's screen.
inline constexpr platform::toolkit::Size menuBarPictureSize{520, 48};
inline constexpr platform::toolkit::Size macDisplay{1470, 956};
inline constexpr platform::toolkit::Size carPlayScreen{800, 480};

// StandBy shows on the phone's screen turned landscape.
platform::toolkit::Size standbyScreen(const DeviceProfile& device);

// Stages are whole points tall, so at every scale the picture is whole pixels.
double wholePoints(double length);

// Bytes naming what a drawing is made of, exactly (numbers by their bits):
// the key of a kept picture, equal only for drawings that are the same.
class KeyBytes {
public:
  void tag(char c) { out_ += c; }
  void number(double v) { out_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void text(const std::string& s) {
    number(static_cast<double>(s.size()));
    out_ += s;
  }
  void color(platform::toolkit::Color c) {
    for (double v : {c.red, c.green, c.blue, c.alpha})
      number(v);
  }
  void path(const platform::toolkit::Path& p) {
    number(static_cast<double>(p.elements().size()));
    for (const platform::toolkit::Path::Element& e : p.elements()) {
      tag(static_cast<char>(e.verb));
      for (const platform::toolkit::Point& q : e.points) {
        number(q.x);
        number(q.y);
      }
    }
  }
  std::string take() { return std::move(out_); }

private:
  std::string out_;
};

} // namespace simulator::detail
