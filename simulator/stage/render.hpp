#pragma once

#include "platform/toolkit/drawing.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/stage.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simulator {

// A file's worth of output, named as it would be written; the tool on top
// decides where (a folder, an HTTP response).
struct Artifact {
  std::string name;
  std::string bytes;
  // The picture it shows; none for a sheet.
  const PictureInfo* picture = nullptr;
};

struct PictureRequest {
  platform::toolkit::ImageFormat format = platform::toolkit::ImageFormat::png;
  double scale = 3;
  // An overview sheet of every picture drawn, after them.
  bool overview = true;
  // Each picture also in its place on the device ("lock-screen-in-context.png").
  bool context = false;
  // The camera, the content regions and margins and the keyline's place
  // drawn over every picture (Stage::guides).
  bool guides = false;
  // Where a picture is a model's, marked on it (Stage::models).
  bool marks = true;
};

// "png" or "svg".
std::string_view extension(platform::toolkit::ImageFormat format);

// Draws a stage into a picture's bytes.
std::string drawPicture(const Stage& stage, platform::toolkit::ImageFormat format, double scale);

// The most memory drawing `stage` into a picture holds at once, known before
// it is drawn: a PNG's pixels and its file; an SVG's text, and where the
// stage blends, the pixels SVG draws in the blend's place
// (svgFallbackPixelsPerPoint). An upper bound, measured against what a
// process holds while it draws (docs/performance.md): a server lends it
// before drawing, so it must never fall short.
std::size_t drawingBytes(const Stage& stage, platform::toolkit::ImageFormat format, double scale);
// What of that the picture's text and its copies keep once it is drawn.
std::size_t pictureTextBytes(const Stage& stage);

// Draws a sheet made of stages and each stage nested in it. A PNG stage at the
// scale of the sheet and on whole pixels is drawn once, into its place on the
// sheet, and its own file is made from those pixels.
struct SheetPictures {
  std::string sheet;
  // Each nested stage's own picture, by the stage it shows.
  std::vector<std::pair<const Stage*, std::string>> stages;
};
// `wanted` says which stages' own files are wanted; the others are drawn
// into the sheet only, and their entry in `stages` is empty.
SheetPictures drawSheetWithItsStages(const Stage& sheet, platform::toolkit::ImageFormat format, double scale,
                                     const std::function<bool(const Stage*)>& wanted = {});

// Draws each picture laid out ("lock-screen.png", …), each in its place on
// the device when asked, then the overview of them all when asked
// ("overview.png").
// `others` are drawn after them, each as "NAME-other-outcome.png".
std::vector<Artifact> drawPictures(const std::vector<StagedPicture>& stages, const StageSettings& settings,
                                   const PictureRequest& request, const std::vector<StagedPicture>& others = {});

} // namespace simulator
