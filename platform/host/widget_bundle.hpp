#pragma once

#include "platform/host/activity.hpp"
#include "platform/host/coded_fields.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/system/json_coder.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace platform::host {

// A content state decoded for one activity, with its builders bound to it.
// Each builder call gets a fresh context made from the state and the stale mark.
struct DecodedActivity {
  system::Json state; // re-encoded by the host's coder
  std::vector<CodedField> fields;
  std::function<toolkit::View(std::optional<bool> staleMark)> lockScreen;
  std::function<DynamicIsland(std::optional<bool> staleMark)> dynamicIsland;
  // The display flag the widget derives from such a context, when it says how.
  std::function<bool(std::optional<bool> staleMark)> displayFlag;
};

// A widget with its attributes type erased: what the host needs of it.
struct AnyWidget {
  // Decodes a content state found at `path` (coder errors propagate).
  std::function<DecodedActivity(const system::Json& state, const system::CodingPath& path)> decode;
  // A sample content state for the instant given, when the widget offers one.
  std::function<system::Json(system::Date now)> preview;
};

// A widget's body is an activity configuration; it may offer a preview state.
template <class W>
concept Widget = requires(const W& w) { w.body(); };

template <Widget W>
AnyWidget eraseWidget(const W& widget) {
  auto configuration = widget.body();
  using Config = decltype(configuration);
  using A = typename Config::Attributes;
  using State = typename A::ContentState;
  AnyWidget erased;
  erased.decode = [configuration](const system::Json& json, const system::CodingPath& path) {
    State state = system::JSONDecoder::decode<State>(json, path);
    DecodedActivity decoded;
    decoded.state = system::JSONEncoder().encodeToJSON(state);
    decoded.fields = codedFields(state);
    decoded.lockScreen = [configuration, state](std::optional<bool> staleMark) {
      return configuration.content(ActivityViewContext<A>(state, staleMark));
    };
    decoded.dynamicIsland = [configuration, state](std::optional<bool> staleMark) {
      return configuration.dynamicIsland(ActivityViewContext<A>(state, staleMark));
    };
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
  return erased;
}

struct WidgetBundleBuilder {
  template <Widget... W>
  static std::vector<AnyWidget> buildBlock(const W&... widgets) {
    return {eraseWidget(widgets)...};
  }
};

// Runs the host's job for a bundle's widgets with the process's arguments
// (kept by NSExtensionMain). Returns only on success; otherwise the process
// exits with the job's status.
void runWidgetBundle(const std::vector<AnyWidget>& widgets);

// The bundle runner: `Bundle::main()` hands the bundle's widgets to the host.
template <class Bundle>
struct WidgetBundle {
  static void main() { runWidgetBundle(Bundle{}.body()); }
};

// The platform's extension entry: keeps the process arguments for the host,
// then calls the extension's exported main.
int NSExtensionMain(int argc, char** argv, int (*extensionMain)());

} // namespace platform::host
