#pragma once

#include "simulator/render.hpp"
#include "simulator/timeline.hpp"

#include <vector>

namespace simulator {

struct TimelineRenderOptions {
  platform::toolkit::ImageFormat format = platform::toolkit::ImageFormat::png;
  double scale = 2;
};

struct TimelineRender {
  std::vector<Artifact> artifacts;
};

// One file per frame and presentation shown, named by the instant
// ("2026-12-16T170001Z-lock-screen.png"), and a contact sheet: one row per
// frame, labelled with the instant, the activity's state and when its views
// were built, and one column per presentation.
TimelineRender renderTimeline(const std::vector<Frame>& frames, const TimelineRenderOptions& options,
                              const StageSettings& settings);

// "2026-12-16T170001Z": the instant as a file name takes it.
std::string instantStamp(platform::system::Date at);

} // namespace simulator
