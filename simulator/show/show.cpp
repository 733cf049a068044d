#include "simulator/show/show.hpp"

#include "platform/system/coded_fields.hpp"
#include "platform/system/json_coder.hpp"

#include "platform/system/coder.hpp"
#include "platform/system/url.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/geometry.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/life/presence.hpp"
#include "simulator/stage/presentations.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <type_traits>
#include <variant>

namespace simulator {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using Json = nlohmann::ordered_json;
using sys::Date;

namespace {

// An activity as it stands at the instant, whatever it came from.
struct Snapshot {
  std::optional<ActivityStatus> status;
  std::string presence;
  StaleMark staleMark;
  // The content its views show, when there is any.
  const platform::host::DecodedActivity* content = nullptr;
  BuildContext build;
  std::optional<AlertShown> alert;
};

// Why a picture is not shown at the instant, if it is not: the activity's
// state first, then what the device has, then the moment.
struct Absence {
  std::string why;
  bool device = false; // the device (or its system) never shows it
};
std::optional<Absence> whyAbsent(const PictureInfo& picture, std::optional<ActivityStatus> status,
                                 const ShowOptions& options, bool alerting) {
  if (!status) return Absence{"not started"};
  if (!rules::showsOnLockScreen(*status)) return Absence{"dismissed"};
  const DeviceProfile& d = options.device;
  switch (picture.needs) {
  case Needs::nothing: break;
  case Needs::dynamicIsland:
    if (!d.dynamicIsland) return Absence{"the " + d.name + " has no Dynamic Island", true};
    break;
  case Needs::alertWithoutIsland:
    if (d.dynamicIsland) return Absence{"the " + d.name + " shows alerts in the Dynamic Island", true};
    if (!alerting) return Absence{"shown only while an update's alert is up"};
    break;
  case Needs::standBy:
    if (!d.standBy) return Absence{"the " + d.name + " has no StandBy", true};
    if (options.systemVersion < rules::standBySince)
      return Absence{"StandBy arrives with " + rules::standBySince.string(), true};
    break;
  case Needs::alwaysOn:
    if (!d.alwaysOn) return Absence{"the " + d.name + " has no Always-On display", true};
    break;
  case Needs::watch:
    if (d.kind != DeviceProfile::Kind::phone)
      return Absence{"a watch pairs only with an iPhone, so the " + d.name + "'s activities never reach one", true};
    if (options.systemVersion < rules::smartStackSince) {
      return Absence{"a watch's Smart Stack shows Live Activities from " + rules::smartStackSince.string(), true};
    }
    break;
  case Needs::pairedMac:
    if (d.kind != DeviceProfile::Kind::phone)
      return Absence{"a Mac's menu bar shows an iPhone's activities, not the " + d.name + "'s", true};
    if (options.systemVersion < rules::macMenuBarSince)
      return Absence{"a paired Mac's menu bar shows Live Activities from " + rules::macMenuBarSince.string(), true};
    break;
  case Needs::carPlay:
    if (d.kind != DeviceProfile::Kind::phone)
      return Absence{"CarPlay shows an iPhone's activities, not the " + d.name + "'s", true};
    if (options.systemVersion < rules::carPlaySince)
      return Absence{"CarPlay shows Live Activities from " + rules::carPlaySince.string(), true};
    break;
  }
  if (picture.place == Place::island && !rules::showsInIsland(*status))
    return Absence{"removed from the island at the end"};
  return std::nullopt;
}

// An alert's title or body as a device shows it: a localised one reads as
// its key until the app's strings resolve it.
std::string alertText(const Json& alert, const char* key) {
  const auto it = alert.find(key);
  if (it == alert.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object()) {
    const auto loc = it->find("loc-key");
    if (loc != it->end() && loc->is_string()) return "[" + loc->get<std::string>() + "]";
  }
  return "";
}

void collect(const ui::LaidOutNode& node, PresentationContent& out) {
  if (const auto* text = std::get_if<ui::drawable::Text>(&node.drawable)) {
    // A countdown set on several lines reads as it is drawn, line by line.
    const std::vector<std::string> lines = text->live ? text->layout->lines() : std::vector<std::string>{};
    std::string shown;
    for (const std::string& line : lines)
      shown += (shown.empty() ? "" : "\n") + line;
    out.texts.push_back(lines.empty() ? text->string : shown);
  }
  if (const auto* bar = std::get_if<ui::drawable::ProgressBar>(&node.drawable)) {
    if (!out.progress) out.progress = bar->fraction;
  }
  for (const ui::LaidOutNode& child : node.children)
    collect(child, out);
}

// Views are a pure function of the content and the context they were built
// with: these, written out, name them.
std::string viewsKeyOf(const platform::host::DecodedActivity& content, const BuildContext& build) {
  char instant[32];
  std::snprintf(instant, sizeof instant, "%a", build.builtAt.timeIntervalSinceReferenceDate());
  return platform::system::jsonText(sys::toJson(content.fields)) + '\n' + instant + '\n' +
         build.systemVersion.string() + '\n' + (build.staleMark ? (*build.staleMark ? "stale" : "fresh") : "none");
}

// Whether the phone's languages make its lines taller, said once a show:
// a designer must know the pictures' heights follow them.
std::optional<Diagnostic> languagesNote(const ShowOptions& options) {
  const std::vector<std::string> tall = tallLineLanguages(options.languages, rules::typesettingLanguageSince);
  if (tall.empty()) return std::nullopt;
  std::string preferred, named;
  for (const std::string& l : options.languages)
    preferred += (preferred.empty() ? "" : ", ") + l;
  for (const std::string& l : tall)
    named += (named.empty() ? "" : ", ") + tallScriptLanguageName(l);
  const bool applies = options.systemVersion >= rules::typesettingLanguageSince;
  return Diagnostic{code("text.tallLines"), std::nullopt, std::nullopt,
                    "the phone's languages (" + preferred + ") include " + named +
                        ", written in a script with taller "
                        "glyphs: " +
                        (applies ? "on " + options.systemVersion.string() + " every line of text is as tall as " +
                                       (tall.size() > 1 ? "those scripts need" : "it needs")
                                 : "before " + rules::typesettingLanguageSince.string() +
                                       " lines keep the system font's height (this is " +
                                       options.systemVersion.string() + ")"),
                    Json{{"languages", options.languages}, {"tall", tall}, {"applies", applies}}};
}

// Each picture whose texts the stand-in font set within its margin, laid
// out again with them set the other way.
std::vector<Shown::OtherOutcome> otherOutcomesOf(const Shown& shown, const StageSettings& settings) {
  std::vector<Shown::OtherOutcome> out;
  if (!shown.views) return out;
  for (const auto& [picture, stage] : shown.stages) {
    if (auto other = otherOutcome(*picture, *shown.views, settings, *stage))
      out.push_back(Shown::OtherOutcome{picture, std::move(other->stage), std::move(other->texts)});
  }
  return out;
}

// The findings of the widget's own sample content, built when `build` was
// and in the same form (live, or ended by `displayFlag`), laid out in the
// same pictures and place: what the views give whatever the input holds.
// The same for every instant of that form, so kept by all else.
Diagnostics sampleFindings(const platform::host::AnyWidget& widget, const std::vector<const PictureInfo*>& pictures,
                           StageSettings settings, const BuildContext& build, bool displayFlag) {
  if (!widget.preview) return {};
  static platform::system::BoundedCache<std::string, Diagnostics> kept(64);
  const std::optional<platform::toolkit::FontSetReport> fonts = settings.measurer->fonts();
  std::string key = settings.device.name + "|" + std::string(name(settings.layoutDirection)) + "|" +
                    std::string(name(settings.appearance)) + "|" + settings.watch.name + "|" + settings.appName + "|" +
                    build.systemVersion.string() + "|" + (displayFlag ? "ended" : "live") + "|" +
                    (fonts ? describe(*fonts) : std::string()) + "|" + std::string(name(settings.backdrop)) + "|" +
                    (settings.watchMeasurer != nullptr ? "watch font" : "") + "|" +
                    (settings.luminanceReduced ? "dim" : "");
  for (const std::string& language : settings.typesettingLanguages)
    key += "|" + language;
  for (const PictureInfo* picture : pictures)
    key += "|" + std::string(picture->slug);
  if (auto found = kept.find(key)) return *found;
  Diagnostics out;
  try {
    const platform::host::DecodedActivity sample = widget.decode(widget.preview(build.builtAt), {});
    const BuildContext context{build.builtAt, build.systemVersion, displayFlag};
    const BuiltPresentations views = buildPresentations(sample, context);
    settings.instant = build.builtAt;
    for (const PictureInfo* picture : pictures) {
      const Stage laidOut = picture->stage(views, settings, {});
      out.insert(out.end(), laidOut.diagnostics.begin(), laidOut.diagnostics.end());
      const Accessibility read = accessibilityOf(laidOut, picture->slug, nullptr);
      out.insert(out.end(), read.diagnostics.begin(), read.diagnostics.end());
    }
  } catch (const platform::system::CodingError&) {
    // A sample the widget cannot decode tells nothing apart.
    out.clear();
  }
  kept.keep(key, out);
  return out;
}

Shown shownOf(const Snapshot& snapshot, const ShowOptions& options, std::shared_ptr<const BuiltPresentations> views) {
  Shown shown;
  shown.at = options.at;
  shown.activity = snapshot.status;
  shown.presence = snapshot.presence;
  shown.staleMark = snapshot.staleMark;
  shown.alert = snapshot.alert;
  for (const PictureInfo* picture : options.pictures) {
    for (Presentation p : picture->presentations)
      shown.presentations[p] = std::nullopt;
  }
  const bool showing =
      snapshot.status && rules::showsOnLockScreen(*snapshot.status) && snapshot.content != nullptr && views;
  std::vector<const PictureInfo*> drawn;
  for (const PictureInfo* picture : options.pictures) {
    const auto absence = whyAbsent(*picture, snapshot.status, options, shown.alert.has_value());
    if (!absence && showing) {
      drawn.push_back(picture);
      continue;
    }
    shown.absent.emplace_back(picture, absence ? absence->why : std::string("nothing to show"));
    if (absence && absence->device) {
      shown.diagnostics.push_back(
          Diagnostic{code("device.notShown"), std::nullopt, picture->presentations.front(),
                     std::string(picture->title) + ": not shown, since " + absence->why +
                         (picture->needs == Needs::dynamicIsland
                              ? "; an alert shows the lock-screen presentation as a banner instead"
                              : ""),
                     Json{{"name", std::string(picture->slug)}, {"device", options.device.name}}});
    }
  }
  if (!showing) return shown;

  if (auto note = languagesNote(options)) shown.diagnostics.push_back(std::move(*note));
  shown.builtAt = snapshot.build.builtAt;
  shown.displayFlag = displayFlagAt(*snapshot.content, snapshot.build);
  shown.views = std::move(views);
  shown.viewsKey = viewsKeyOf(*snapshot.content, snapshot.build);
  const StageSettings settings = stageSettingsOf(options);
  for (const PictureInfo* picture : drawn) {
    if (options.measurer == nullptr) {
      for (Presentation p : picture->presentations)
        shown.presentations[p] = PresentationContent{};
      continue;
    }
    auto laidOut = std::make_shared<const Stage>(picture->stage(*shown.views, settings, {}));
    for (Presentation p : picture->presentations)
      shown.presentations[p] = contentOf(*laidOut, p);
    const std::string key = options.memo ? pictureKey(*picture, shown, settings) : std::string();
    std::optional<PictureMemo::Entry> seen = options.memo ? options.memo->find(key) : std::nullopt;
    if (seen) {
      laidOut = seen->stage;
    } else {
      seen = PictureMemo::Entry{
          laidOut, accessibilityOf(*laidOut, picture->slug, options.memo ? &options.memo->behind() : nullptr)};
      if (options.memo) options.memo->keep(key, *seen);
    }
    shown.diagnostics.insert(shown.diagnostics.end(), laidOut->diagnostics.begin(), laidOut->diagnostics.end());
    Accessibility read = std::move(seen->accessibility);
    for (AccessibleElement& e : read.elements)
      shown.accessibility[e.presentation].push_back(std::move(e));
    shown.diagnostics.insert(shown.diagnostics.end(), read.diagnostics.begin(), read.diagnostics.end());
    shown.stages.emplace_back(picture, std::move(laidOut));
  }
  // What the views give whatever the input holds is told apart from what
  // the input's own texts and dates make them give.
  if (options.widget != nullptr && options.measurer != nullptr && !drawn.empty())
    tagViewsOwn(shown.diagnostics,
                sampleFindings(*options.widget, drawn, settings, snapshot.build, shown.displayFlag.value_or(false)));
  if (options.draw) shown.otherOutcomes = otherOutcomesOf(shown, settings);
  std::vector<StagedPicture> others;
  for (const Shown::OtherOutcome& o : shown.otherOutcomes)
    others.emplace_back(o.picture, o.stage);
  if (options.draw && !shown.stages.empty())
    shown.artifacts = drawPictures(shown.stages, settings, *options.draw, others);
  return shown;
}

// One push alone cannot say whether an update will come before its stale
// date; the timeline of a scenario can, and warns when none does.
// A stale date already past when the push arrives is certain, and the
// presence says so as a warning (endedWhileRunning).
std::optional<Diagnostic> staleBeforeEnd(const ActivityInput& input, sys::OperatingSystemVersion systemVersion,
                                         Date now) {
  if (!input.payload || !input.payload->staleDate || !input.activity || !input.activity->activeRange)
    return std::nullopt;
  if (systemVersion < rules::staleMarkSince) return std::nullopt;
  if (input.payload->event == PushEvent::end) return std::nullopt;
  const Date stale = *input.payload->staleDate;
  const Date ends = input.activity->activeRange->end;
  // Within a second of the end is the end, written with a fraction.
  if (stale >= ends.addingTimeInterval(-rules::dateTolerance) || stale <= input.payload->timestamp.value_or(now))
    return std::nullopt;
  const std::string endKey(input.activity->activeRange->endKey);
  return Diagnostic{
      code("lifecycle.staleBeforeEnd"),
      "/aps/stale-date",
      std::nullopt,
      "\"stale-date\" (" + describeDate(stale) + ") is " + describeDuration(ends.timeIntervalSince(stale)) +
          " before \"" + endKey + "\" (" + describeDate(ends) +
          "): from then the views show the offer as ended while it still runs, unless an update arrives "
          "before it",
      {{"staleDate", describeDate(stale)}, {"ends", describeDate(ends)}, {"seconds", ends.timeIntervalSince(stale)}}};
}

} // namespace

std::optional<AlertShown> alertOf(const PushPayload& payload, Date since) {
  if (!payload.alert || !payload.alert->is_object()) return std::nullopt;
  return AlertShown{since, alertText(*payload.alert, "title"), alertText(*payload.alert, "body")};
}

std::vector<const PictureInfo*> defaultPictures(const DeviceProfile& device) {
  std::vector<const PictureInfo*> pictures = allPictures();
  if (!device.dynamicIsland) {
    for (const PictureInfo* p : surfacePictures()) {
      if (p->needs == Needs::alertWithoutIsland) pictures.push_back(p);
    }
  }
  return pictures;
}

LifecycleContext lifecycleContext(sys::OperatingSystemVersion systemVersion, const DeviceProfile& device) {
  return LifecycleContext{systemVersion, device.liveActivitiesSince()};
}

ShowOptions showOptions(const Settings& settings, const Instants& instants,
                        const platform::toolkit::TextMeasurer* measurer, const platform::host::AnyWidget& widget,
                        const OwnSettings& own) {
  ShowOptions options;
  options.widget = &widget;
  options.at = instants.at;
  options.builtAt = instants.builtAt;
  options.systemVersion =
      settings.systemVersion.value_or(own.systemVersion.value_or(sys::SystemVersion::defaultVersion));
  options.device = settings.device;
  options.layoutDirection =
      settings.layoutDirection.value_or(own.layoutDirection.value_or(platform::toolkit::LayoutDirection::leftToRight));
  options.appearance = settings.appearance;
  options.watch = settings.watch;
  options.appName = settings.appName;
  options.backdrop = settings.backdrop;
  options.languages =
      !settings.languages.empty() ? settings.languages : own.languages.value_or(std::vector<std::string>{});
  options.measurer = measurer;
  // In the table's order: the device's defaults (unless only the one named
  // is asked for), the surfaces asked for, and a picture asked for by name.
  const std::vector<const PictureInfo*> defaults =
      settings.onlyNamed ? std::vector<const PictureInfo*>{} : defaultPictures(settings.device);
  options.pictures.clear();
  for (const PictureInfo& picture : pictureTable()) {
    auto in = [&](const std::vector<const PictureInfo*>& list) {
      return std::find(list.begin(), list.end(), &picture) != list.end();
    };
    if (in(defaults) || in(settings.surfaces) || &picture == settings.named) options.pictures.push_back(&picture);
  }
  return options;
}

StageSettings stageSettingsOf(const ShowOptions& options) {
  StageSettings settings{options.device,     options.measurer, options.at,     options.layoutDirection,
                         options.appearance, options.watch,    options.appName};
  settings.backdrop = options.backdrop;
  settings.watchMeasurer = options.watchMeasurer;
  settings.typesettingLanguages = tallLineLanguages(options.languages, options.systemVersion);
  return settings;
}

Shown showInput(const ActivityInput& input, const ShowOptions& options) {
  const LifecycleContext life = lifecycleContext(options.systemVersion, options.device);
  Snapshot snapshot;
  const Presence presence = presenceOf(input, options.at, life, {options.builtAt, options.hostMarksStale});
  // The stale mark as the host has it at the instant drawn, whenever the
  // views were built, as a frame of a timeline reads it.
  const std::optional<Date> staleDate = presence.activity ? presence.activity->staleDate
                                        : input.payload   ? input.payload->staleDate
                                                          : std::nullopt;
  snapshot.staleMark =
      staleMarkAt(staleDate, options.at, options.hostMarksStale, options.systemVersion, input.payload.has_value());
  if (noLiveActivities(life)) {
    // Nothing is shown, for one reason, said once: what the system would
    // lack besides is moot.
    Diagnostics diagnostics;
    for (const Diagnostic& d : input.diagnostics) {
      if (d.code != code("payload.unsupportedEvent") && d.code != code("payload.unsupportedKey"))
        diagnostics.push_back(d);
    }
    if (!hasErrors(diagnostics))
      diagnostics.insert(diagnostics.end(), presence.diagnostics.begin(), presence.diagnostics.end());
    snapshot.presence = presence.description;
    Shown shown = shownOf(snapshot, options, nullptr);
    shown.diagnostics = std::move(diagnostics);
    return shown;
  }
  snapshot.status = presence.status;
  snapshot.presence = presence.description;
  snapshot.content = input.activity ? &*input.activity : nullptr;
  // The views on show are the ones the lifecycle last built: at the start
  // or the push's arrival, or when the stale mark or the status changed.
  snapshot.build = presence.activity ? builtWith(*presence.activity, life)
                                     : BuildContext{options.builtAt.value_or(options.at), options.systemVersion,
                                                    snapshot.staleMark.value};
  // A push with an alert is shown as it arrives, alert and all.
  if (input.payload) snapshot.alert = alertOf(*input.payload, snapshot.build.builtAt);

  Diagnostics diagnostics = input.diagnostics;
  if (snapshot.staleMark.finding) diagnostics.push_back(*snapshot.staleMark.finding);
  if (auto early = staleBeforeEnd(input, options.systemVersion, options.at)) diagnostics.push_back(std::move(*early));
  // What the device cannot decode, it cannot show.
  const bool refused = hasErrors(diagnostics);
  if (!refused) diagnostics.insert(diagnostics.end(), presence.diagnostics.begin(), presence.diagnostics.end());
  std::shared_ptr<const BuiltPresentations> views;
  if (!refused && snapshot.content != nullptr && snapshot.status && rules::showsOnLockScreen(*snapshot.status)) {
    views = std::make_shared<const BuiltPresentations>(buildPresentations(*snapshot.content, snapshot.build));
  }
  if (refused) snapshot.status.reset();
  Shown shown = shownOf(snapshot, options, std::move(views));
  if (!refused && snapshot.content == nullptr && snapshot.status && rules::showsOnLockScreen(*snapshot.status)) {
    diagnostics.push_back(Diagnostic{code("render.noContent"), "/aps/content-state", std::nullopt,
                                     "the push carries no content-state, and the device keeps the last content it had; "
                                     "with none given here, nothing is drawn",
                                     Json::object()});
  }
  diagnostics.insert(diagnostics.end(), shown.diagnostics.begin(), shown.diagnostics.end());
  shown.diagnostics = std::move(diagnostics);
  return shown;
}

std::shared_ptr<const BuiltPresentations> BuiltViews::at(const platform::host::DecodedActivity& content,
                                                         const BuildContext& context) {
  const double key = context.builtAt.timeIntervalSinceReferenceDate();
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = built_.find(key); found != built_.end()) return found->second;
  }
  // Built outside the lock; of two threads building the same views, the
  // first to finish is kept, so every instant shows the same ones.
  auto views = std::make_shared<const BuiltPresentations>(buildPresentations(content, context));
  const std::lock_guard lock(mutex_);
  return built_.emplace(key, std::move(views)).first->second;
}

Shown showFrame(const Timeline& timeline, const ShowOptions& options, BuiltViews& views) {
  const LifecycleContext life = lifecycleContext(options.systemVersion, options.device);
  const std::optional<Activity> a = activityAt(timeline, options.at);
  Snapshot snapshot;
  if (!a) {
    const auto none = noLiveActivities(life);
    snapshot.presence = none ? "not shown: " + none->message : std::string("not started");
    return shownOf(snapshot, options, nullptr);
  }
  snapshot.status = a->status;
  snapshot.presence = describePresence(*a, options.at);
  snapshot.staleMark = staleMarkAt(a->staleDate, options.at, false, options.systemVersion, true);
  snapshot.content = &a->content;
  snapshot.build = builtWith(*a, life);
  for (const TimelineEvent& e : timeline.events) {
    const auto* push = std::get_if<event::Push>(&e.event);
    if (push && e.applied && push->receivedAt <= options.at &&
        options.at < push->receivedAt.addingTimeInterval(rules::alertShownFor)) {
      snapshot.alert = alertOf(push->payload, push->receivedAt);
    }
  }
  std::shared_ptr<const BuiltPresentations> built;
  if (rules::showsOnLockScreen(a->status)) built = views.at(a->content, snapshot.build);
  return shownOf(snapshot, options, std::move(built));
}

void FindingsOverTime::add(Date at, const Diagnostics& findings) {
  for (const Diagnostic& d : findings) {
    const BaselineEntry key = entryOf(d);
    auto it = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return entryOf(s.finding) == key; });
    if (it == seen_.end()) {
      seen_.push_back(Seen{d, {at}});
    } else if (it->at.back() != at) {
      it->at.push_back(at);
    }
  }
}

Diagnostics FindingsOverTime::merged() const {
  Diagnostics out;
  for (const Seen& s : seen_) {
    Diagnostic d = s.finding;
    Json instants = Json::array();
    for (Date at : s.at)
      instants.push_back(describeDate(at));
    d.figures["at"] = instants;
    d.message += s.at.size() == 1 ? " (at " + describeDate(s.at.front()) + ")"
                                  : " (at " + std::to_string(s.at.size()) + " frames, " + describeDate(s.at.front()) +
                                        " to " + describeDate(s.at.back()) + ")";
    out.push_back(std::move(d));
  }
  return out;
}

SheetRow sheetRowOf(const Shown& shown, const Diagnostics& marked) {
  SheetRow row{shown.at,
               {describeDate(shown.at),
                shown.activity
                    ? std::string(name(*shown.activity)) + (shown.staleMark.value.value_or(false) ? ", stale" : "")
                    : std::string("not started"),
                shown.builtAt ? "built " + describeDate(*shown.builtAt) : std::string("nothing shown")},
               shown.stages,
               {},
               {}};
  row.absent = shown.absent;
  if (shown.alert) row.label.push_back("alert: " + shown.alert->title);
  auto mark = [&](const Diagnostic& d) {
    if (d.severity() == Severity::note) return;
    if (std::find(row.findings.begin(), row.findings.end(), d.code.id()) == row.findings.end())
      row.findings.emplace_back(d.code.id());
  };
  for (const Diagnostic& d : marked)
    mark(d);
  return row;
}

Diagnostics coveringAt(const Diagnostics& findings, Date at) {
  Diagnostics out;
  for (const Diagnostic& d : findings) {
    const auto from = d.figures.find("from"), until = d.figures.find("until");
    if (from == d.figures.end() || until == d.figures.end() || !from->is_string() || !until->is_string()) continue;
    const auto start = Date::parseISO8601(from->get<std::string>()),
               end = Date::parseISO8601(until->get<std::string>());
    if (start && end && *start <= at && at < *end) out.push_back(d);
  }
  return out;
}

namespace {
void addFaces(const ui::LaidOutNode& node, std::vector<FaceUse>& faces) {
  if (const auto* text = std::get_if<ui::drawable::Text>(&node.drawable); text && text->layout) {
    // A few texts name a face well enough; a hostile one stays short.
    constexpr std::size_t textsPerFace = 3, textLength = 256;
    std::string shown = text->string;
    if (shown.size() > textLength) {
      std::size_t cut = textLength;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
        --cut;
      shown.resize(cut);
    }
    for (const std::string& family : text->layout->faces()) {
      auto it = std::find_if(faces.begin(), faces.end(), [&](const FaceUse& f) { return f.family == family; });
      if (it == faces.end()) it = faces.insert(faces.end(), FaceUse{family, {}});
      if (it->texts.size() < textsPerFace && std::find(it->texts.begin(), it->texts.end(), shown) == it->texts.end())
        it->texts.push_back(shown);
    }
  }
  for (const ui::LaidOutNode& child : node.children)
    addFaces(child, faces);
}
void addFaces(const Stage& stage, std::vector<FaceUse>& faces) {
  for (const StageItem& item : stage.items) {
    if (const auto* content = std::get_if<stage::Content>(&item)) addFaces(content->root, faces);
    if (const auto* nested = std::get_if<stage::Nested>(&item)) addFaces(*nested->stage, faces);
  }
}
} // namespace

void addFaces(const Shown& shown, std::vector<FaceUse>& faces) {
  for (const auto& [picture, stage] : shown.stages)
    addFaces(*stage, faces);
}

namespace {
Json regionJson(ui::Rect r) {
  auto rounded = [](double v) { return std::round(v * 100) / 100; };
  return Json{{"x", rounded(r.minX())},
              {"y", rounded(r.minY())},
              {"width", rounded(r.size.width)},
              {"height", rounded(r.size.height)}};
}
} // namespace

Json modelsJson(const Shown& shown) {
  Json out = Json::object();
  for (const auto& [picture, stage] : shown.stages) {
    Json marks = Json::array();
    for (const ModelMark& m : modelMarksOf(*stage)) {
      marks.push_back(Json{{"rule", m.rule},
                           {"label", m.label},
                           {"what", m.what},
                           {"whole", m.whole},
                           {"region", regionJson(m.region)}});
    }
    if (!marks.empty()) out[std::string(picture->slug)] = std::move(marks);
  }
  return out;
}

Json otherOutcomesJson(const Shown& shown) {
  Json out = Json::array();
  for (const Shown::OtherOutcome& o : shown.otherOutcomes) {
    Json texts = Json::array();
    for (const auto& [text, scale] : o.texts)
      texts.push_back(Json{{"text", text}, {"widthScale", scale}});
    out.push_back(Json{{"picture", std::string(o.picture->slug)},
                       {"texts", std::move(texts)},
                       {"size", Json{{"width", o.stage->size.width}, {"height", o.stage->size.height}}}});
  }
  return out;
}

std::string pictureKey(const PictureInfo& picture, const Shown& shown, const StageSettings& settings) {
  std::string key = std::string(picture.slug) + '\n' + settings.device.slug + '\n' +
                    std::string(name(settings.layoutDirection)) + '\n' + std::string(name(settings.appearance)) + '\n' +
                    settings.watch.name + '\n' + settings.appName + '\n' + std::string(name(settings.backdrop)) + '\n' +
                    [&] {
                      std::string languages;
                      for (const std::string& l : settings.typesettingLanguages)
                        languages += l + ',';
                      return languages;
                    }() +
                    '\n' + systemTextsAt(picture, settings) + '\n' + shown.viewsKey + '\n';
  for (Presentation p : picture.presentations) {
    const auto content = shown.presentations.find(p);
    if (content == shown.presentations.end() || !content->second) continue;
    for (const std::string& text : content->second->texts)
      key += text + '\x1f';
    // Every bit of the share: two instants a hair apart may fill a pixel differently.
    char share[32];
    std::snprintf(share, sizeof share, "%a", content->second->progress.value_or(-1.0));
    key += share;
    key += '\n';
  }
  return key;
}

namespace {
// A surface may show its content in a stage nested in its own (StandBy's
// card, at twice the size): that content is what it shows too.
void contentIn(const Stage& stage, Presentation presentation, PresentationContent& out) {
  for (const StageItem& item : stage.items) {
    if (const auto* content = std::get_if<stage::Content>(&item); content && content->presentation == presentation) {
      collect(content->root, out);
    } else if (const auto* nested = std::get_if<stage::Nested>(&item)) {
      contentIn(*nested->stage, presentation, out);
    }
  }
}
} // namespace

PresentationContent contentOf(const Stage& stage, Presentation presentation) {
  PresentationContent out;
  contentIn(stage, presentation, out);
  return out;
}

Json toJson(const Shown& f) {
  Json presentations = Json::object();
  for (const auto& [p, content] : f.presentations) {
    presentations[std::string(name(p))] =
        content ? Json{{"texts", content->texts},
                       {"progress", content->progress ? Json(*content->progress) : Json(nullptr)}}
                : Json(nullptr);
  }
  return Json{{"at", describeDate(f.at)},
              {"builtAt", f.builtAt ? Json(describeDate(*f.builtAt)) : Json(nullptr)},
              {"activity", f.activity ? Json(name(*f.activity)) : Json(nullptr)},
              {"presence", f.presence},
              {"staleMark", f.staleMark.value ? Json(*f.staleMark.value) : Json(nullptr)},
              {"displayFlag", f.displayFlag ? Json(*f.displayFlag) : Json(nullptr)},
              {"alerting", f.alert.has_value()},
              {"alert", f.alert ? Json{{"title", f.alert->title}, {"body", f.alert->body}} : Json(nullptr)},
              {"presentations", presentations}};
}

} // namespace simulator
