#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/bounded_cache.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/life/build_context.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/life/presence.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"
#include "simulator/stage/accessibility.hpp"
#include "simulator/stage/behind.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"
#include "simulator/stage/timeline_render.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one use case every command and the preview share: an input shown at an
// instant. What is shown (the activity's presence), with which stale mark and
// why, the views built, each presentation shown laid out on its stage, the
// findings of all of it, and the pictures asked for. A command only decides
// what to print of it; so the same input at the same instant says the same
// thing everywhere.
namespace simulator {

// What one presentation shows at an instant, read from its laid-out views:
// its texts in reading order (the countdown as it reads then) and the bar's
// filled share.
struct PresentationContent {
  std::vector<std::string> texts;
  std::optional<double> progress;
};

// The pictures shown when none is asked for: the five presentations, and on a
// device without a Dynamic Island the banner, which shows its alerts in the
// island's stead.
std::vector<const PictureInfo*> defaultPictures(const DeviceProfile& device);

// Pictures already laid out and read, by what decides every pixel of them
// (pictureKey): a frame that shows the same as one before takes its stage
// (the very same, so a drawer can see it has drawn it) and its reading for
// accessibility, instead of drawing it again to read it. Shared by the
// frames of a timeline and the requests of a preview; safe between threads.
class PictureMemo {
public:
  struct Entry {
    std::shared_ptr<const Stage> stage;
    Accessibility accessibility;
  };
  std::optional<Entry> find(const std::string& key) { return entries_.find(key); }
  void keep(const std::string& key, Entry entry) { entries_.keep(key, std::move(entry)); }
  // What is behind the texts of the pictures kept, for reading contrast.
  BehindCache& behind() { return behind_; }

private:
  // A scrub draws a new countdown at every instant: only the recent stay.
  platform::system::BoundedCache<std::string, Entry> entries_{64};
  BehindCache behind_{behindCacheCapacity};
};

struct ShowOptions {
  // The instant shown: the countdown and the bar as they read then.
  platform::system::Date at;
  // A state or payload: when the builders ran, which decides the display
  // flag and the timer's box; `at` when absent. A scenario's views are built
  // when its events rebuild them.
  std::optional<platform::system::Date> builtAt;
  // The host marks the content out of date (a state or payload).
  bool hostMarksStale = false;
  platform::system::OperatingSystemVersion systemVersion = platform::system::SystemVersion::defaultVersion;
  DeviceProfile device = defaultDeviceProfile();
  platform::toolkit::LayoutDirection layoutDirection = platform::toolkit::LayoutDirection::leftToRight;
  Appearance appearance = Appearance::dark;
  WatchProfile watch = defaultWatchProfile();
  std::string appName = std::string(defaultAppName);
  Backdrop backdrop = Backdrop::plain;
  // The phone's preferred languages, the interface's first; empty: English.
  std::vector<std::string> languages;
  // Measures text for layout; none: nothing is laid out.
  const platform::toolkit::TextMeasurer* measurer = nullptr;
  // The watch's own system font, where the user has it.
  const platform::toolkit::TextMeasurer* watchMeasurer = nullptr;
  // The pictures laid out, of those shown at the instant.
  std::vector<const PictureInfo*> pictures = allPictures();
  // Drawn into bytes when asked for.
  std::optional<PictureRequest> draw;
  // Pictures laid out before, to take again where nothing differs.
  PictureMemo* memo = nullptr;
  // The widget shown: its own sample content, shown beside the input in the
  // same form, tells the views' own findings from the input's. None: every
  // finding is the input's.
  const platform::host::AnyWidget* widget = nullptr;
};

// An alert on show: its title and body as the watch and the banner show
// them (a localised one by its key, which the app's strings resolve).
struct AlertShown {
  platform::system::Date since;
  std::string title;
  std::string body;
};
// The alert a push brings, shown from `since`; none without one.
std::optional<AlertShown> alertOf(const PushPayload& payload, platform::system::Date since);

// An instant of an activity, as it is shown. A frame of a timeline is one.
struct Shown {
  platform::system::Date at;
  // None until an activity has started (or when its start is ignored).
  std::optional<ActivityStatus> activity;
  std::string presence; // "on the lock screen only, until …"
  // The host's stale mark at the instant, and why.
  StaleMark staleMark;
  // When the views on show were built, and the flag they were built with;
  // none when there are no views (nothing shown, or no content yet).
  std::optional<platform::system::Date> builtAt;
  std::optional<bool> displayFlag;
  std::shared_ptr<const BuiltPresentations> views;
  // What the views were built from, as content: the state's fields and the
  // build's context. Pictures are kept by it, never by where views live.
  std::string viewsKey;
  // An update's alert, while it is up (rules::alertShownFor).
  std::optional<AlertShown> alert;
  // Every presentation of the pictures asked for: what it shows, or none
  // where it is not shown at the instant.
  std::map<Presentation, std::optional<PresentationContent>> presentations;
  // The pictures asked for and not shown, each with why: "dismissed".
  std::vector<std::pair<const PictureInfo*, std::string>> absent;
  // Each presentation laid out: its texts and meaningful graphics in reading
  // order, with their contrast.
  std::map<Presentation, std::vector<AccessibleElement>> accessibility;
  // The pictures shown that were asked for, laid out.
  std::vector<StagedPicture> stages;
  // A picture whose text broke, shrank or was cut by less than the stand-in
  // font's margin, laid out again with that text set the other way: what
  // the system font may show ("lock-screen-other-outcome.png").
  struct OtherOutcome {
    const PictureInfo* picture;
    std::shared_ptr<const Stage> stage;
    // Each text set the other way, and the share of its width it was set at.
    std::vector<std::pair<std::string, double>> texts;
  };
  std::vector<OtherOutcome> otherOutcomes;
  // The layout's findings, and for a state or payload the input's before
  // them; a scenario's own are the timeline's.
  Diagnostics diagnostics;
  // Each picture asked for and drawn, then the overview.
  std::vector<Artifact> artifacts;
};

// The lifecycle's context for a system on a device: which system it runs,
// and the first that shows Live Activities there.
LifecycleContext lifecycleContext(platform::system::OperatingSystemVersion systemVersion, const DeviceProfile& device);

// The one builder of a show's options: the system version and direction
// are the settings', else the scenario's own (`own`), else the defaults.
struct OwnSettings {
  std::optional<platform::system::OperatingSystemVersion> systemVersion;
  std::optional<platform::toolkit::LayoutDirection> layoutDirection;
  std::optional<std::vector<std::string>> languages = {};
};
ShowOptions showOptions(const Settings& settings, const Instants& instants,
                        const platform::toolkit::TextMeasurer* measurer, const platform::host::AnyWidget& widget,
                        const OwnSettings& own = {});

// The stages' settings for a show: its device, direction, appearance,
// watch, app's name and backdrop, at its instant.
StageSettings stageSettingsOf(const ShowOptions& options);

// A state or payload, decoded, at `options.at`.
Shown showInput(const ActivityInput& input, const ShowOptions& options);

// The views a timeline's rebuilds made, each built once however many
// instants show it; safe to share between threads showing one timeline.
class BuiltViews {
public:
  std::shared_ptr<const BuiltPresentations> at(const platform::host::DecodedActivity& content,
                                               const BuildContext& context);

private:
  std::mutex mutex_;
  std::map<double, std::shared_ptr<const BuiltPresentations>> built_;
};

// A scenario's timeline at `options.at`.
Shown showFrame(const Timeline& timeline, const ShowOptions& options, BuiltViews& views);

// The findings of many frames, each said once: the same finding (its code,
// presentation and subject) at several instants is one finding that names
// the instants it covers.
class FindingsOverTime {
public:
  void add(platform::system::Date at, const Diagnostics& findings);
  Diagnostics merged() const;

private:
  struct Seen {
    Diagnostic finding;
    std::vector<platform::system::Date> at;
  };
  std::vector<Seen> seen_;
};

// A frame as a row of the contact sheet: the instant, the activity's state
// and when its views were built, its stages, why each picture not drawn is
// absent, and the codes of the warnings in `marked` (the caller's verdict on
// the frame's findings and those covering its instant).
SheetRow sheetRowOf(const Shown& shown, const Diagnostics& marked);

// The findings whose span ("from", "until" in their figures) covers `at`:
// a timeline's findings about a window of time.
Diagnostics coveringAt(const Diagnostics& findings, platform::system::Date at);

// What a stage shows of one presentation.
PresentationContent contentOf(const Stage& stage, Presentation presentation);

// What decides every pixel of a picture: its views (one build of them), the
// device, direction and appearance, and what the instant changes in it (the
// texts as they read, the bars' shares) in `shown`.
std::string pictureKey(const PictureInfo& picture, const Shown& shown, const StageSettings& settings);

// A face that drew text in the pictures shown, and the first few texts it
// drew: the system font's (or its stand-in), and each a script, an emoji or
// a symbol fell back to.
struct FaceUse {
  std::string family;
  std::vector<std::string> texts;
};
// Adds the faces of every text laid out in `shown`'s pictures, each once.
void addFaces(const Shown& shown, std::vector<FaceUse>& faces);

// Where each picture shown is a model's, by its slug: {"lock-screen": [{"rule",
// "label", "what", "whole", "region": {"x", "y", "width", "height"}}]}.
nlohmann::ordered_json modelsJson(const Shown& shown);
// The other outcomes: [{"picture", "texts": [{"text", "widthScale"}],
// "size": {"width", "height"}}].
nlohmann::ordered_json otherOutcomesJson(const Shown& shown);

// {"at", "builtAt", "activity", "presence", "staleMark", "displayFlag",
// "alerting", "alert", "presentations"}: a frame as the timeline and the
// preview write it.
nlohmann::ordered_json toJson(const Shown& shown);

} // namespace simulator
