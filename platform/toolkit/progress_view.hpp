#pragma once

#include "platform/system/date.hpp"
#include "platform/toolkit/view.hpp"

#include <optional>

namespace platform::toolkit {

// The timer-driven progress bar: full at the lower bound and empty at the
// upper bound when it counts down.
inline View ProgressView(system::ClosedDateRange timerInterval, bool countsDown, const View& label,
                         const View& currentValueLabel) {
  return View(content::ProgressView{TimerInterval{timerInterval, std::nullopt, countsDown, false}, label.shared(),
                                    currentValueLabel.shared()});
}

} // namespace platform::toolkit
