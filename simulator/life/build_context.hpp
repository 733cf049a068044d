#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"

#include <optional>

// When and on what system the host ran the builders: they read the clock and
// ask the version, so both are pinned on this thread for the duration of a
// build, and the stale mark is the one the host handed over then.
namespace simulator {

struct BuildContext {
  platform::system::Date builtAt;
  platform::system::OperatingSystemVersion systemVersion = platform::system::SystemVersion::defaultVersion;
  std::optional<bool> staleMark;
};

// The display flag the widget derives for the context, when it says how.
std::optional<bool> displayFlagAt(const platform::host::DecodedActivity& activity, const BuildContext& context);

} // namespace simulator
