#pragma once

#include "platform/host/job_support.hpp"

namespace platform::host {

struct RenderOptions {
  CommonOptions common; // common.now is the instant drawn
  std::string builtAt;  // when the builders ran; defaults to --now, then the real clock
  std::string device;
  int scale = 3;
  std::string format = "png";
  std::string presentation = "all";
  std::string outDir = "out";
  bool strict = false;
};

void addRenderOptions(CLI::App& command, RenderOptions& options);

// Builds, lays out and draws the presentations, writes one file each and an
// overview sheet, and prints their paths.
int runRender(const std::vector<AnyWidget>& widgets, const RenderOptions& options, HostIO io);

} // namespace platform::host
