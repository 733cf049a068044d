#pragma once

#include "platform/host/activity.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/system/coded_fields.hpp"
#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/view.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::host {

// The span a content state is about, as its widget reads it: when what the
// activity shows began and when it ends, as coded (either may come first),
// with the keys each is coded under, so a host can name them.
struct ActiveRange {
  system::Date start;
  system::Date end;
  std::string_view startKey;
  std::string_view endKey;
};

// A content state decoded for one activity, with its builders bound to it.
// Each builder call gets a fresh context made from the state and the stale mark.
struct DecodedActivity {
  system::Json state; // re-encoded by the host's coder
  std::vector<system::CodedField> fields;
  std::function<toolkit::View(std::optional<bool> staleMark)> lockScreen;
  std::function<DynamicIsland(std::optional<bool> staleMark)> dynamicIsland;
  // The display flag the widget derives from such a context, when it says how.
  std::function<bool(std::optional<bool> staleMark)> displayFlag;
  // The content's span, when the widget says what it is.
  std::optional<ActiveRange> activeRange;
};

// A widget with its attributes type erased: what the host needs of it.
struct AnyWidget {
  // The attributes type's name, which a push that starts an activity names.
  std::string attributesType;
  // The content state's keys, types and optionality, as its encoder writes a
  // default state: what the host checks coded data against.
  std::vector<system::CodedField> stateShape;
  // Decodes a content state found at `path` (coder errors propagate).
  std::function<DecodedActivity(const system::Json& state, const system::CodingPath& path)> decode;
  // A sample content state for the instant given, when the widget offers one.
  std::function<system::Json(system::Date now)> preview;
  // Named sample states for the instant given, when the widget offers them:
  // the copy it ships with and the copies that stress its layout, as a
  // preview canvas shows one widget under several content states.
  std::function<std::vector<std::pair<std::string, system::Json>>(system::Date now)> previews;
};

// A widget's body is an activity configuration; it may offer a preview state.
template <class W>
concept Widget = requires(const W& w) {
  w.body();
};

template <Widget W> AnyWidget eraseWidget(const W& widget) {
  auto configuration = widget.body();
  using Config = decltype(configuration);
  using A = typename Config::Attributes;
  using State = typename A::ContentState;
  AnyWidget erased;
  if constexpr (requires { A::typeName; }) erased.attributesType = std::string(A::typeName);
  erased.stateShape = system::codedFields(State{});
  erased.decode = [configuration](const system::Json& json, const system::CodingPath& path) {
    State state = system::JSONDecoder::decode<State>(json, path);
    DecodedActivity decoded;
    decoded.state = system::JSONEncoder().encodeToJSON(state);
    decoded.fields = system::codedFields(state);
    decoded.lockScreen = [configuration, state](std::optional<bool> staleMark) {
      return configuration.content(ActivityViewContext<A>(state, staleMark));
    };
    decoded.dynamicIsland = [configuration, state](std::optional<bool> staleMark) {
      return configuration.dynamicIsland(ActivityViewContext<A>(state, staleMark));
    };
    if constexpr (requires(const State& s) { W::activeRange(s); }) decoded.activeRange = W::activeRange(state);
    if constexpr (requires(const ActivityViewContext<A>& c) { W::displayFlag(c); }) {
      decoded.displayFlag = [state](std::optional<bool> staleMark) {
        return W::displayFlag(ActivityViewContext<A>(state, staleMark));
      };
    }
    return decoded;
  };
  if constexpr (requires(system::Date now) { W::previewContentState(now); }) {
    erased.preview = [](system::Date now) { return system::JSONEncoder().encodeToJSON(W::previewContentState(now)); };
  }
  if constexpr (requires(system::Date now) { W::previewContentStates(now); }) {
    erased.previews = [](system::Date now) {
      std::vector<std::pair<std::string, system::Json>> out;
      for (const auto& [name, state] : W::previewContentStates(now))
        out.emplace_back(name, system::JSONEncoder().encodeToJSON(state));
      return out;
    };
  }
  return erased;
}

struct WidgetBundleBuilder {
  template <Widget... W> static std::vector<AnyWidget> buildBlock(const W&... widgets) {
    return {eraseWidget(widgets)...};
  }
};

// Whoever runs a bundle's widgets. On a phone that is the system's widget
// host; here the process that loads the extension installs one before it
// enters. It gets the widgets and the process arguments and answers an exit
// status.
using BundleHost = std::function<int(const std::vector<AnyWidget>& widgets, const std::vector<std::string>& arguments)>;
void installBundleHost(BundleHost host);

// Hands a bundle's widgets to the installed host and keeps its status for
// NSExtensionMain.
void runWidgetBundle(const std::vector<AnyWidget>& widgets);

// The bundle runner: `Bundle::main()` hands the bundle's widgets to the host.
template <class Bundle> struct WidgetBundle {
  static void main() { runWidgetBundle(Bundle{}.body()); }
};

// The platform's extension entry: keeps the process arguments for the host,
// calls the extension's exported main, and answers the host's status when the
// host did not succeed, else main's. 70 (internal software error) when no
// host was installed.
int NSExtensionMain(int argc, char** argv, int (*extensionMain)());

} // namespace platform::host
