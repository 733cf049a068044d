#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/layout.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/life/lifecycle.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A scenario file: how an activity starts and the pushes a server sends it,
// each with the instant it arrives (docs/scenarios.md).
//
//   {"systemVersion": "17.2",
//    "start": {"at": T, "content-state": {...}, "stale-date": U}    (the app starts it)
//           | {"receivedAt": T, "payload": {"aps": {...}}},          (a push starts it)
//    "pushes": [{"receivedAt": T, "payload": {"aps": {...}}}, ...]}
//
// T is an instant as the command line takes it (ISO 8601 with a zone, or
// seconds since 2001); U, like every date inside a payload, is UNIX seconds.
namespace simulator {

struct Scenario {
  std::optional<platform::system::OperatingSystemVersion> systemVersion;
  Event start;
  // In order of arrival.
  std::vector<event::Push> pushes;
  // The phone's interface direction, when the scenario sets it.
  std::optional<platform::toolkit::LayoutDirection> layoutDirection = {};
  // The phone's preferred languages, when the scenario sets them.
  std::optional<std::vector<std::string>> languages = {};
};

struct ScenarioReading {
  std::optional<Scenario> scenario; // absent when it cannot be used at all
  Diagnostics diagnostics;
};

// The keys of a scenario file, as the reader knows them and the scenario's
// JSON Schema describes them.
struct ScenarioKey {
  enum class Place { top, appStart, pushEntry } place;
  std::string_view name;
  enum class Type {
    version,
    layoutDirection,
    languages,
    start,
    pushList,
    instant,
    contentState,
    unixDate,
    payload,
    headers,
    text
  } type;
  bool required;
  std::string_view description;
};
const std::vector<ScenarioKey>& scenarioKeys();

// Whether a document is a scenario rather than a state or a payload.
bool isScenario(const Json& document);

// `today` recognises a number given as UNIX time by mistake, as on the
// command line. Every content state is decoded here, by the widget, at the
// instant its event happens: the events that come out carry it decoded, and
// the findings of decoding it are the reading's.
// `text`, the file's own, when there is one: a push is counted as written there.
ScenarioReading readScenario(const Json& document, platform::system::Date today,
                             const platform::host::AnyWidget& widget, std::string_view text = {});

// One push entry ({"receivedAt", "headers", "body"}) at `at` ({"pushes",
// "3"}), read as `readScenario` reads each: for a phone whose pushes arrive
// one by one. The body, as the server sent it, is what its size counts and
// where keys written twice are looked for; `payload` is what it decoded to.
struct PushReading {
  std::optional<event::Push> push;
  Diagnostics diagnostics;
  Json payload;
};
PushReading readScenarioPush(const Json& entry, const std::vector<std::string>& at, std::optional<std::size_t> index,
                             platform::system::OperatingSystemVersion systemVersion, platform::system::Date today,
                             const platform::host::AnyWidget& widget);

// The same from the file's bytes: a parse failure is an error finding, and
// every key written twice a warning, before the reading's own findings.
ScenarioReading readScenarioText(std::string_view bytes, platform::system::Date today,
                                 const platform::host::AnyWidget& widget);

// A scenario written as a session goes, whole after every write: its head
// (the system version and the start, and the opening of "pushes"), then each
// push, each followed by the close. `start` and `entry` are JSON text.
std::string scenarioHead(std::string_view systemVersion, std::string_view start);
std::string scenarioPush(std::string_view entry, bool first);
std::string_view scenarioClose();

} // namespace simulator
