#pragma once

#include "platform/toolkit/drawing.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/stage/presentations.hpp"
#include "simulator/stage/stage.hpp"

#include <string>
#include <vector>

namespace simulator {

// A file's worth of output, named as it would be written; the tool on top
// decides where (a folder, an HTTP response).
struct Artifact {
  std::string name;
  std::string bytes;
};

struct RenderRequest {
  BuiltPresentations views;
  StageSettings stage;
  std::vector<PresentationKind> kinds = allPresentations();
  platform::toolkit::ImageFormat format = platform::toolkit::ImageFormat::png;
  double scale = 3;
  // An overview sheet of every kind rendered, after them.
  bool overview = true;
};

struct RenderResult {
  std::vector<Artifact> artifacts;
  Diagnostics diagnostics;
};

// "png" or "svg".
std::string_view extension(platform::toolkit::ImageFormat format);

// Draws a stage into a picture's bytes.
std::string drawPicture(const Stage& stage, platform::toolkit::ImageFormat format, double scale);

// Draws a sheet made of stages and, for each stage nested in it in order, the
// stage's own picture, then the sheet's. A PNG stage at the scale of the sheet
// and on whole pixels is drawn once, into its place on the sheet.
std::vector<std::string> drawSheetWithItsStages(const Stage& sheet, platform::toolkit::ImageFormat format, double scale);

// Lays out, stages and draws each kind: "lock-screen.png", …, "overview.png".
RenderResult render(const RenderRequest& request);

} // namespace simulator
