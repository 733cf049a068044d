#pragma once

#include "platform/toolkit/view.hpp"

namespace platform::toolkit {

inline View EmptyView() { return View(content::Empty{}); }

} // namespace platform::toolkit
