#pragma once

#include "simulator/stage/stage.hpp"

#include <optional>
#include <string>

namespace simulator {

// A stage in two layers: what the instant does not change (`base`: every
// drawing but the countdowns, the bars' tracks without their fills) and what
// it does (`live`: the countdowns and the fills alone). Drawn one over the
// other they make the very pixels of the whole, so a client scrubbing through
// a rebuild is sent the base once drawn and only the live layer drawn anew.
struct StageLayers {
  Stage base;
  Stage live;
};

// The layers, where they add up to the whole: nothing drawn after a live
// part covers it, and no blend (a tint, the dimming) goes over the stage.
// None otherwise, and the stage is drawn whole.
std::optional<StageLayers> splitLive(const Stage& stage);

// What decides every pixel of a stage drawn: two stages with the same
// fingerprint draw the same picture. Over the laid-out content, not the
// pictures, so it costs a walk of the stage.
std::string fingerprint(const Stage& stage);

} // namespace simulator
