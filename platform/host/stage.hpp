#pragma once

#include "platform/host/device.hpp"
#include "platform/host/dynamic_island.hpp"
#include "platform/system/date.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/layout.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// How the host shows each presentation: the lock-screen card on a backdrop,
// and the black island in its compact, minimal and expanded shapes, each laid
// out within the device's budgets.
namespace platform::host {

enum class PresentationKind { lockScreen, expanded, compact, minimal };

const std::vector<PresentationKind>& allPresentations();
// "lock-screen", "expanded", "compact", "minimal": file names and --presentation values.
std::string slug(PresentationKind kind);
// "Lock screen", "Expanded", …
std::string title(PresentationKind kind);

// The views the builders returned, each presentation builder run once.
struct BuiltPresentations {
  toolkit::View lockScreen;
  BuiltDynamicIsland island;
};

struct StageSettings {
  DeviceProfile device;
  const toolkit::TextMeasurer* measurer = nullptr;
  system::Date instant; // the instant drawn
};

namespace stage {
struct Fill {
  toolkit::Path path;
  toolkit::Color color;
};
struct Stroke {
  toolkit::Path path;
  toolkit::Color color;
  double width;
};
struct Content {
  toolkit::LaidOutNode root;
  std::optional<toolkit::Path> clip;
};
} // namespace stage
using StageItem = std::variant<stage::Fill, stage::Stroke, stage::Content>;

struct Stage {
  toolkit::Size size;
  std::vector<StageItem> items; // back to front, in absolute points
  // Where the content needs more room than the presentation gives.
  std::vector<std::string> warnings;
};

// Lays out one presentation with its top-left corner at `origin`.
Stage makeStage(PresentationKind kind, const BuiltPresentations& views, const StageSettings& settings,
                toolkit::Point origin = {});

// Every given presentation under its title, one above the other.
Stage makeOverview(const std::vector<PresentationKind>& kinds, const BuiltPresentations& views,
                   const StageSettings& settings);

void drawStage(const Stage& stage, toolkit::Canvas& canvas);

} // namespace platform::host
