#pragma once

#include "platform/system/date.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/font.hpp"
#include "platform/toolkit/view.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::toolkit {

// A text, shown verbatim: never looked up for translation, never case-changed.
// Its font, colour and tracking set before any view modifier are the text's own
// attributes; every other modifier makes it a plain view.
class Text : public ViewModifiers<Text> {
public:
  explicit Text(std::string verbatim) { content_.source = std::move(verbatim); }
  // The live countdown or count-up over a range (Text(timerInterval:pauseTime:countsDown:showsHours:)).
  Text(system::ClosedDateRange timerInterval, std::optional<system::Date> pauseTime, bool countsDown, bool showsHours) {
    content_.source = TimerInterval{timerInterval, pauseTime, countsDown, showsHours};
  }

  Text font(Font font) const& { return Text(*this).with(attribute::Font{font}); }
  Text font(Font font) && { return std::move(*this).with(attribute::Font{font}); }
  Text foregroundColor(Color color) const& { return Text(*this).with(attribute::ForegroundColor{color}); }
  Text foregroundColor(Color color) && { return std::move(*this).with(attribute::ForegroundColor{color}); }
  Text tracking(double length) const& { return Text(*this).with(attribute::Tracking{length}); }
  Text tracking(double length) && { return std::move(*this).with(attribute::Tracking{length}); }

  View asView() const& { return View(Content(content_)); }
  View asView() && { return View(Content(std::move(content_))); }
  // NOLINTNEXTLINE(google-explicit-constructor): a Text stands where a view does
  operator View() const& { return asView(); }
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator View() && { return std::move(*this).asView(); }

  const content::Text& content() const { return content_; }

private:
  Text with(TextAttribute a) && {
    // A text takes its font, colour and tracking: room for all at once.
    if (content_.attributes.capacity() == 0) content_.attributes.reserve(3);
    content_.attributes.push_back(a);
    return std::move(*this);
  }
  content::Text content_;
};

} // namespace platform::toolkit
