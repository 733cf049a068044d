#pragma once

#include "platform/system/date.hpp"
#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/layout.hpp"
#include "simulator/device.hpp"
#include "simulator/diagnostic.hpp"
#include "simulator/presentations.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How the phone shows each presentation: the lock-screen card on a backdrop,
// and the black island in its compact, minimal and expanded shapes, each laid
// out within the device's budgets.
namespace simulator {

// The pictures a render makes: compact leading and trailing share one island.
enum class PresentationKind { lockScreen, expanded, compact, minimal };

const std::vector<PresentationKind>& allPresentations();
// "lock-screen", "expanded", "compact", "minimal": file names and --presentation values.
std::string_view slug(PresentationKind kind);
std::optional<PresentationKind> presentationWithSlug(std::string_view slug);
// "Lock screen", "Dynamic Island, expanded", …
std::string_view title(PresentationKind kind);

struct StageSettings {
  DeviceProfile device;
  const platform::toolkit::TextMeasurer* measurer = nullptr;
  platform::system::Date instant; // the instant drawn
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
  // Each cuts what the one before left: the island's shape, then a region's.
  std::vector<platform::toolkit::Path> clips;
};
} // namespace stage
using StageItem = std::variant<stage::Fill, stage::Stroke, stage::Content>;

struct Stage {
  platform::toolkit::Size size;
  std::vector<StageItem> items; // back to front, in absolute points
  // Where the content needs more room than the presentation gives.
  Diagnostics diagnostics;
};

// Lays out one presentation with its top-left corner at `origin`.
Stage makeStage(PresentationKind kind, const BuiltPresentations& views, const StageSettings& settings,
                platform::toolkit::Point origin = {});

// Every given presentation under its title, one above the other.
Stage makeOverview(const std::vector<PresentationKind>& kinds, const BuiltPresentations& views,
                   const StageSettings& settings);

void drawStage(const Stage& stage, platform::toolkit::Canvas& canvas);

} // namespace simulator
