#pragma once

#include "platform/toolkit/geometry.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/stage/stage.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What a picture's laid-out frames say to a reviewer pointing at it: each
// view with its frame, padding and font, where on it each finding lies, and
// which view a region of it belongs to. Read from the stage the picture was
// drawn from, so every rectangle is in the picture's own points.
namespace simulator {

// [{"kind", "presentation", "frame": [x, y, width, height], …}], front to back:
// a text with "text", "font" ({"size", "weight", "design",
// "monospacedDigit"}), "color" and "live"; a symbol with "symbol" and its
// font; a shape with "shape"; a bar with "filled"; a group of views with
// "padding" ([top, leading, bottom, trailing], between its frame and what it
// holds) where it has some. A frame that only wraps the one view it holds
// is left out.
nlohmann::ordered_json viewsOf(const Stage& stage);

// [{"finding": i, "rects": [[x, y, width, height], …]}] for each finding of
// `findings` that concerns a presentation the stage draws: the texts,
// graphics or bar it names, else the presentation's content as laid out.
nlohmann::ordered_json outlinesOf(const Stage& stage, const Diagnostics& findings);

// The smallest view whose frame holds `region`'s centre, as a person names
// it ("the text “50% OFF”", "the progress bar"); none outside every view.
std::optional<std::string> viewAt(const Stage& stage, platform::toolkit::Rect region);

// Where `bare` lies on `stage`, which draws it nested (in context): its
// offset and scale; none when it is not drawn there.
struct Placement {
  platform::toolkit::Point offset;
  double scale = 1;
};
std::optional<Placement> placementOf(const Stage& stage, const Stage& bare);

} // namespace simulator
