#include "simulator/timeline_render.hpp"

#include "simulator/describe.hpp"

#include <algorithm>

namespace simulator {

namespace ui = platform::toolkit;
using ui::Color;
using ui::Path;
using ui::Point;
using ui::Rect;

namespace {
constexpr double cellScale = 0.5; // the sheet shows each stage at half size
constexpr double gap = 12, labelWidth = 220, lineHeight = 20, headerHeight = 30;
constexpr Color sheetBackground = Color::sRGB(0.16, 0.17, 0.20);
} // namespace

std::string instantStamp(platform::system::Date at) {
  std::string out;
  for (char c : describeDate(at)) {
    if (c != ':' && c != ' ') out += c;
  }
  return out;
}

TimelineRender renderTimeline(const std::vector<Frame>& frames, const TimelineRenderOptions& options,
                              const StageSettings& settings) {
  TimelineRender out;
  const std::string suffix = "." + std::string(extension(options.format));
  const double column = settings.device.screen.width * cellScale;
  const std::vector<PresentationKind>& kinds = allPresentations();

  Stage sheet;
  sheet.size.width = gap + labelWidth + static_cast<double>(kinds.size()) * (column + gap);
  sheet.items.push_back(stage::Fill{Path(), sheetBackground}); // sized once the height is known
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const double x = gap + labelWidth + static_cast<double>(k) * (column + gap);
    sheet.items.push_back(sheetLabel(std::string(shortTitle(kinds[k])), Rect{{x, gap}, {column, headerHeight - gap}}, settings));
  }
  double y = gap + headerHeight;
  for (const Frame& frame : frames) {
    const std::string stamp = instantStamp(frame.at);
    double rowHeight = 3 * lineHeight;
    for (const auto& [kind, stage] : frame.stages) {
      out.artifacts.push_back(Artifact{stamp + "-" + std::string(slug(kind)) + suffix,
                                       drawPicture(*stage, options.format, options.scale)});
      const auto k = static_cast<double>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
      sheet.items.push_back(stage::Nested{Point{gap + labelWidth + k * (column + gap), y}, cellScale, stage});
      rowHeight = std::max(rowHeight, stage->size.height * cellScale);
    }
    const std::string lines[] = {
        describeDate(frame.at),
        frame.activity ? std::string(name(*frame.activity)) + (frame.staleMark && *frame.staleMark ? ", stale" : "")
                       : std::string("not started"),
        frame.builtAt ? "built " + describeDate(*frame.builtAt) : std::string("nothing shown"),
    };
    for (std::size_t i = 0; i < 3; ++i) {
      sheet.items.push_back(sheetLabel(lines[i], Rect{{gap, y + static_cast<double>(i) * lineHeight}, {labelWidth, lineHeight}}, settings));
    }
    y += rowHeight + gap;
  }
  sheet.size.height = std::ceil(y);
  std::get<stage::Fill>(sheet.items.front()).path = Path::rect(Rect{{0, 0}, sheet.size});
  out.artifacts.push_back(Artifact{"contact-sheet" + suffix, drawPicture(sheet, options.format, options.scale)});
  return out;
}

} // namespace simulator
