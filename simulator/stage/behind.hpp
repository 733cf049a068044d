#pragma once

#include "platform/system/bounded_cache.hpp"
#include "platform/toolkit/raster.hpp"
#include "simulator/stage/stage.hpp"

#include <cstddef>
#include <memory>
#include <string>

// What a stage draws behind its texts: everything but the texts and the
// system's blends, at one pixel a point. Contrast is read against it.
namespace simulator {

// Rasters of what is behind texts, by the calls that drew them. Between two
// instants of a rebuild only the texts and the bars' fills change, so a scrub
// or a timeline that keeps one draws each rebuild's background once, not once
// a frame. Its owner decides how long it lives; nothing keeps one for the
// whole process.
using BehindCache = platform::system::BoundedCache<std::string, std::shared_ptr<const platform::toolkit::Raster>>;
inline constexpr std::size_t behindCacheCapacity = 32;

// Taken from `cache`, when one is given and the same calls drew it before.
std::shared_ptr<const platform::toolkit::Raster> behindRaster(const Stage& stage, BehindCache* cache);

} // namespace simulator
