#pragma once

#include "simulator/life/lifecycle.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/stage/stage.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A scenario played out: every event in order with what it did, the state
// after each, and what each presentation shows at any instant.
namespace simulator {

struct TimelineEvent {
  platform::system::Date at;
  std::string what;
  bool applied = false;
  std::string reason;
  bool rebuilt = false;
  // The activity after the event; absent while none has started.
  std::optional<Activity> after;
};

struct Timeline {
  std::vector<TimelineEvent> events;
  Diagnostics diagnostics;
  // The first and last instants anything happens.
  platform::system::Date first;
  platform::system::Date last;
};

// Applies the start, the pushes and the events time brings, in order,
// until nothing more happens by itself, and finds what will go wrong.
Timeline runTimeline(const Scenario& scenario, const LifecycleContext& context);

// The activity as it stands at `at`: after every event at or before it.
std::optional<Activity> activityAt(const Timeline& timeline, platform::system::Date at);

// The instants a timeline shows by default: each event, just before and just
// after the offer's end, and just before the dismissal.
std::vector<platform::system::Date> defaultInstants(const Timeline& timeline);

// What one presentation shows at an instant, read from its laid-out views:
// its texts in reading order (the countdown as it reads then) and the bar's
// filled share.
struct PresentationContent {
  std::vector<std::string> texts;
  std::optional<double> progress;
};

struct Frame {
  platform::system::Date at;
  std::optional<platform::system::Date> builtAt;
  std::optional<ActivityStatus> activity;
  std::optional<bool> staleMark;
  std::optional<bool> displayFlag;
  // Each of the five, or absent where it is not shown at that instant; a
  // frame starts with none shown.
  std::map<Presentation, std::optional<PresentationContent>> presentations{
      {Presentation::lockScreen, std::nullopt},
      {Presentation::expanded, std::nullopt},
      {Presentation::compactLeading, std::nullopt},
      {Presentation::compactTrailing, std::nullopt},
      {Presentation::minimal, std::nullopt}};
  // The stages shown, for drawing; the island's only while it is active.
  std::vector<std::pair<PresentationKind, std::shared_ptr<const Stage>>> stages;
};

// Makes frames, building each rebuild's views once however many instants show them.
class FrameMaker {
public:
  FrameMaker(const Timeline& timeline, const LifecycleContext& context, StageSettings settings);
  Frame frameAt(platform::system::Date at);

private:
  const Timeline& timeline_;
  LifecycleContext context_;
  StageSettings settings_;
  std::map<double, std::shared_ptr<const BuiltPresentations>> built_;
};

// Lays out the presentations shown at `settings.instant` into the frame: the
// lock screen, and the island's too while the activity is active.
void stageFrame(Frame& frame, const BuiltPresentations& views, const StageSettings& settings, bool islandShown);

// What a stage shows of one presentation.
PresentationContent contentOf(const Stage& stage, Presentation presentation);

nlohmann::ordered_json toJson(const TimelineEvent& event);
nlohmann::ordered_json toJson(const Frame& frame);

} // namespace simulator
