#include "simulator/stage/timeline_render.hpp"

#include "platform/toolkit/raster.hpp"
#include "simulator/findings/describe.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace simulator {

namespace ui = platform::toolkit;
using ui::Color;
using ui::Path;
using ui::Point;
using ui::Rect;

namespace {
// Each stage at its own size, so a thumbnail has the picture's pixels per point.
constexpr double cellScale = 1;
constexpr double gap = 12, labelWidth = 220, lineHeight = 20, headerHeight = 30, bandWidth = 4;
// A row a warning covers is marked down its left edge.
constexpr Color findingBand = Color::sRGB(0.96, 0.62, 0.04);
// Cairo draws into pictures at most this many pixels on a side.
constexpr double largestSide = 32767;
} // namespace

std::string instantStamp(platform::system::Date at) {
  std::string out;
  for (char c : describeDate(at)) {
    if (c != ':' && c != ' ') out += c;
  }
  return out;
}

struct TimelineDrawer::Page {
  Stage sheet;
  double y = 0;
  std::size_t rows = 0;
  // Each frame's stage on the page, with the file it is written to: a
  // thumbnail is the picture itself, so its pixels are drawn once, into the
  // page, and the frame's file is written from them.
  std::vector<std::pair<std::shared_ptr<const Stage>, Artifact>> files;
};

TimelineDrawer::TimelineDrawer(TimelineRenderOptions options, StageSettings settings, Sink sink)
    : options_(options), settings_(std::move(settings)), sink_(std::move(sink)) {}

TimelineDrawer::~TimelineDrawer() = default;

std::optional<double> TimelineDrawer::columnX(const PictureInfo* picture) const {
  double x = gap + labelWidth;
  for (const PictureInfo* column : options_.columns) {
    if (column == picture) return x;
    x += pictureWidth(*column, settings_.device) * cellScale + gap;
  }
  return std::nullopt;
}

void TimelineDrawer::startPage() {
  page_ = std::make_unique<Page>();
  Stage& sheet = page_->sheet;
  sheet.size.width = gap + labelWidth;
  for (const PictureInfo* column : options_.columns)
    sheet.size.width += pictureWidth(*column, settings_.device) * cellScale + gap;
  sheet.items.push_back(stage::Fill{Path(), sheetBackground}); // sized once the height is known
  for (const PictureInfo* column : options_.columns) {
    const double width = pictureWidth(*column, settings_.device) * cellScale;
    sheet.items.push_back(sheetLabel(std::string(column->shortTitle),
                                     Rect{{*columnX(column), gap}, {width, headerHeight - gap}}, settings_));
  }
  page_->y = gap + headerHeight;
}

std::string TimelineDrawer::sheetName(std::size_t page, bool numbered) const {
  return (numbered ? "contact-sheet-" + std::to_string(page) : std::string("contact-sheet")) + "." +
         std::string(extension(options_.format));
}

void TimelineDrawer::closePage(bool last) {
  if (!page_) return;
  Stage& sheet = page_->sheet;
  sheet.size.height = std::ceil(page_->y);
  std::get<stage::Fill>(sheet.items.front()).path = Path::rect(Rect{{0, 0}, sheet.size});
  // A frame that shows the very stage an earlier one showed (a memo gave it
  // again: nothing in it changed) has that frame's file: its pixels are
  // drawn into the page, and not encoded again.
  std::map<const Stage*, std::string> known;
  for (const auto& [picture, last] : lastFiles_)
    known.emplace(last.first.get(), last.second);
  std::set<const Stage*> encoding;
  const auto wanted = [&](const Stage* stage) { return !known.contains(stage) && encoding.insert(stage).second; };
  SheetPictures drawn = drawSheetWithItsStages(sheet, options_.format, options_.scale, wanted);
  // The page's stages, in the order they were nested, are its files' order.
  for (std::size_t i = 0; i < page_->files.size() && i < drawn.stages.size(); ++i) {
    auto& [stage, artifact] = page_->files[i];
    std::string& bytes = drawn.stages[i].second;
    if (bytes.empty()) {
      artifact.bytes = known[stage.get()];
    } else {
      known[stage.get()] = bytes;
      artifact.bytes = std::move(bytes);
    }
    lastFiles_[artifact.picture] = {stage, artifact.bytes};
    sink_(std::move(artifact));
  }
  std::string bytes = std::move(drawn.sheet);
  page_.reset();
  ++pages_;
  if (pages_ == 1 && last) {
    sink_(Artifact{sheetName(1, false), std::move(bytes)});
    return;
  }
  if (pages_ == 1) {
    firstPage_ = std::move(bytes);
    return;
  }
  if (firstPage_) {
    sink_(Artifact{sheetName(1, true), std::move(*firstPage_)});
    firstPage_.reset();
  }
  sink_(Artifact{sheetName(pages_, true), std::move(bytes)});
}

void TimelineDrawer::add(const SheetRow& row) {
  const std::string suffix = "." + std::string(extension(options_.format));
  const std::string stamp = instantStamp(row.at);

  const std::size_t lines = row.label.size() + row.findings.size();
  double rowHeight = static_cast<double>(std::max<std::size_t>(3, lines)) * lineHeight;
  for (const auto& [picture, stage] : row.stages)
    rowHeight = std::max(rowHeight, stage->size.height * cellScale);

  // A page ends before the row that would take it past the size a picture
  // may have; a page always takes at least one row.
  if (!page_) startPage();
  const double widthPixels = std::ceil(page_->sheet.size.width * options_.scale);
  const double tallest = std::min(largestSide, std::floor(static_cast<double>(ui::maxPicturePixels) / widthPixels));
  if (page_->rows > 0 && (page_->y + rowHeight + gap) * options_.scale > tallest) {
    closePage(false);
    startPage();
  }
  Page& page = *page_;
  for (const auto& [picture, stage] : row.stages) {
    const auto x = columnX(picture);
    if (!x) continue;
    page.sheet.items.push_back(stage::Nested{Point{*x, page.y}, cellScale, stage});
    page.files.emplace_back(stage, Artifact{stamp + "-" + std::string(picture->slug) + suffix, {}, picture});
  }
  for (const auto& [picture, why] : row.absent) {
    const auto x = columnX(picture);
    if (!x) continue;
    page.sheet.items.push_back(sheetLabel(
        why, Rect{{*x, page.y}, {pictureWidth(*picture, settings_.device) * cellScale, lineHeight}}, settings_));
  }
  const double indent = row.findings.empty() ? 0 : bandWidth + 4;
  if (!row.findings.empty()) {
    page.sheet.items.push_back(stage::Fill{Path::rect(Rect{{gap, page.y}, {bandWidth, rowHeight}}), findingBand});
  }
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string& text = i < row.label.size() ? row.label[i] : row.findings[i - row.label.size()];
    page.sheet.items.push_back(sheetLabel(
        text, Rect{{gap + indent, page.y + static_cast<double>(i) * lineHeight}, {labelWidth - indent, lineHeight}},
        settings_));
  }
  page.y += rowHeight + gap;
  ++page.rows;
}

void TimelineDrawer::finish() {
  if (finished_) return;
  finished_ = true;
  if (!page_ && pages_ == 0) startPage(); // a sheet with its titles, even with no frame
  closePage(true);
  if (firstPage_) sink_(Artifact{sheetName(1, false), std::move(*firstPage_)});
  firstPage_.reset();
}

} // namespace simulator
