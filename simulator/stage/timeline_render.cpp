#include "simulator/stage/timeline_render.hpp"

#include "platform/toolkit/canvas.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/raster.hpp"
#include "simulator/findings/describe.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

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
  // The columns this page shows, left to right, after the labels.
  std::vector<const PictureInfo*> columns;
  Stage sheet;
  // Each frame's stage on the page, with the file it is written to: a
  // thumbnail is the picture itself, so its pixels are drawn once, into the
  // page, and the frame's file is written from them.
  std::vector<std::pair<std::shared_ptr<const Stage>, Artifact>> files;
};

// Rows drawn side by side on pages that split the columns between them.
struct TimelineDrawer::Band {
  std::vector<Page> pages;
  double y = 0;
  std::size_t rows = 0;
};

TimelineDrawer::TimelineDrawer(TimelineRenderOptions options, StageSettings settings, Sink sink)
    : options_(options), settings_(std::move(settings)), sink_(std::move(sink)) {}

TimelineDrawer::~TimelineDrawer() = default;

double TimelineDrawer::columnWidth(const PictureInfo& picture) const {
  return pictureWidth(picture, settings_) * cellScale;
}

double TimelineDrawer::pixels(double points) const { return ui::pixelLength(points, options_.scale); }

double TimelineDrawer::tallestPage(double width) const {
  return std::min(largestSide, std::floor(static_cast<double>(ui::maxPicturePixels) / pixels(width)));
}

std::vector<std::vector<const PictureInfo*>> TimelineDrawer::columnGroups(double rowHeight) const {
  // Each page repeats the labels, then takes columns while a page of them
  // with this one row still fits a picture; a page always takes a column.
  const double firstRow = pixels(std::ceil(gap + headerHeight + rowHeight + gap));
  std::vector<std::vector<const PictureInfo*>> groups(1);
  double width = gap + labelWidth;
  for (const PictureInfo* column : options_.columns) {
    const double wider = width + columnWidth(*column) + gap;
    const bool fits = pixels(wider) <= largestSide && firstRow <= tallestPage(wider);
    if (!fits && !groups.back().empty()) {
      groups.emplace_back();
      width = gap + labelWidth + columnWidth(*column) + gap;
    } else {
      width = wider;
    }
    groups.back().push_back(column);
  }
  return groups;
}

void TimelineDrawer::startBand(double rowHeight) {
  band_ = std::make_unique<Band>();
  for (auto& columns : columnGroups(rowHeight)) {
    Page& page = band_->pages.emplace_back();
    page.columns = std::move(columns);
    Stage& sheet = page.sheet;
    sheet.size.width = gap + labelWidth;
    for (const PictureInfo* column : page.columns)
      sheet.size.width += columnWidth(*column) + gap;
    sheet.items.push_back(stage::Fill{Path(), sheetBackground}); // sized once the height is known
    for (const PictureInfo* column : page.columns) {
      sheet.items.push_back(sheetLabel(std::string(column->shortTitle),
                                       Rect{{*columnX(page, column), gap}, {columnWidth(*column), headerHeight - gap}},
                                       settings_));
    }
  }
  band_->y = gap + headerHeight;
}

std::optional<double> TimelineDrawer::columnX(const Page& page, const PictureInfo* picture) const {
  double x = gap + labelWidth;
  for (const PictureInfo* column : page.columns) {
    if (column == picture) return x;
    x += columnWidth(*column) + gap;
  }
  return std::nullopt;
}

std::string TimelineDrawer::sheetName(std::size_t page, bool numbered) const {
  return (numbered ? "contact-sheet-" + std::to_string(page) : std::string("contact-sheet")) + "." +
         std::string(extension(options_.format));
}

void TimelineDrawer::closeBand(bool last) {
  if (!band_) return;
  std::unique_ptr<Band> band = std::move(band_);
  for (std::size_t i = 0; i < band->pages.size(); ++i)
    closePage(band->pages[i], band->y, last && i + 1 == band->pages.size());
}

// A page handed over: its drawing (in hand, or still being drawn), its
// frames' files, and the stages whose files an earlier page draws.
struct TimelineDrawer::Pending {
  std::future<SheetPictures> drawn = {};
  std::vector<std::pair<std::shared_ptr<const Stage>, Artifact>> files = {};
  std::set<const Stage*> reused = {};
  bool last = false;
};

void TimelineDrawer::closePage(Page& page, double height, bool last) {
  auto sheet = std::make_shared<Stage>(std::move(page.sheet));
  sheet->size.height = std::ceil(height);
  std::get<stage::Fill>(sheet->items.front()).path = Path::rect(Rect{{0, 0}, sheet->size});
  // A frame that shows the very stage an earlier one showed (a memo gave it
  // again: nothing in it changed) has that frame's file: its pixels are
  // drawn into the page, and not encoded again. Which stages those are is
  // settled here, in page order, whichever page is drawn first.
  std::set<const Stage*> known, encoding;
  for (const auto& [picture, stage] : lastStages_)
    known.insert(stage.get());
  Pending next{.files = std::move(page.files), .last = last};
  for (const auto& [stage, artifact] : next.files) {
    if (known.contains(stage.get())) {
      next.reused.insert(stage.get());
    } else {
      encoding.insert(stage.get());
    }
    lastStages_[artifact.picture] = stage;
  }
  // The stages stay alive with the files that name them.
  const auto draw = [sheet, encoding, format = options_.format, scale = options_.scale] {
    // A stage shown twice on the page is encoded the first time.
    std::set<const Stage*> encoded;
    return drawSheetWithItsStages(*sheet, format, scale, [&](const Stage* stage) {
      return encoding.contains(stage) && encoded.insert(stage).second;
    });
  };
  if (options_.jobs <= 1) {
    std::promise<SheetPictures> now;
    now.set_value(draw());
    next.drawn = now.get_future();
  } else {
    next.drawn = std::async(std::launch::async, draw);
  }
  page = Page{};
  pending_.push_back(std::move(next));
  // At most `jobs` pages are drawn at once; their pixels are what a run holds.
  const std::size_t drawing = options_.jobs <= 1 ? 0 : options_.jobs;
  while (pending_.size() > drawing)
    emitFirstPending();
}

void TimelineDrawer::emitFirstPending() {
  Pending page = std::move(pending_.front());
  pending_.pop_front();
  SheetPictures drawn = page.drawn.get();
  // A second page names the first, held back until now: the sink has each
  // page's files just before the page.
  if (firstPage_) {
    sink_(Artifact{sheetName(1, true), std::move(*firstPage_)});
    firstPage_.reset();
  }
  // The page's stages, in the order they were nested, are its files' order.
  for (std::size_t i = 0; i < page.files.size() && i < drawn.stages.size(); ++i) {
    auto& [stage, artifact] = page.files[i];
    std::string& bytes = drawn.stages[i].second;
    if (bytes.empty()) {
      artifact.bytes = filesOf_[stage.get()];
    } else {
      filesOf_[stage.get()] = bytes;
      artifact.bytes = std::move(bytes);
    }
    sink_(std::move(artifact));
  }
  // Only the files a page still to come takes, or a picture's last, are kept.
  std::set<const Stage*> needed;
  for (const auto& [picture, stage] : lastStages_)
    needed.insert(stage.get());
  for (const Pending& later : pending_)
    needed.insert(later.reused.begin(), later.reused.end());
  std::erase_if(filesOf_, [&](const auto& entry) { return !needed.contains(entry.first); });

  std::string bytes = std::move(drawn.sheet);
  ++pages_;
  if (pages_ == 1 && page.last) {
    sink_(Artifact{sheetName(1, false), std::move(bytes)});
    return;
  }
  if (pages_ == 1) {
    firstPage_ = std::move(bytes);
    return;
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

  // A band of pages ends before the row that would take one of them past
  // the size a picture may have; the next band splits its columns so that
  // row fits, and a band always takes at least one row.
  const auto fits = [&](const Band& band) {
    return std::ranges::all_of(band.pages, [&](const Page& page) {
      return pixels(std::ceil(band.y + rowHeight + gap)) <= tallestPage(page.sheet.size.width);
    });
  };
  if (band_ && band_->rows > 0 && !fits(*band_)) closeBand(false);
  if (!band_) startBand(rowHeight);
  Band& band = *band_;
  for (const auto& [picture, stage] : row.stages) {
    for (Page& page : band.pages) {
      const auto x = columnX(page, picture);
      if (!x) continue;
      page.sheet.items.push_back(stage::Nested{Point{*x, band.y}, cellScale, stage});
      page.files.emplace_back(stage, Artifact{stamp + "-" + std::string(picture->slug) + suffix, {}, picture});
    }
  }
  for (const auto& [picture, why] : row.absent) {
    for (Page& page : band.pages) {
      const auto x = columnX(page, picture);
      if (!x) continue;
      page.sheet.items.push_back(sheetLabel(why, Rect{{*x, band.y}, {columnWidth(*picture), lineHeight}}, settings_));
    }
  }
  const double indent = row.findings.empty() ? 0 : bandWidth + 4;
  // Every page of the band has the row's label: each reads on its own.
  for (Page& page : band.pages) {
    if (!row.findings.empty()) {
      page.sheet.items.push_back(stage::Fill{Path::rect(Rect{{gap, band.y}, {bandWidth, rowHeight}}), findingBand});
    }
    for (std::size_t i = 0; i < lines; ++i) {
      const std::string& text = i < row.label.size() ? row.label[i] : row.findings[i - row.label.size()];
      page.sheet.items.push_back(sheetLabel(
          text, Rect{{gap + indent, band.y + static_cast<double>(i) * lineHeight}, {labelWidth - indent, lineHeight}},
          settings_));
    }
  }
  band.y += rowHeight + gap;
  ++band.rows;
}

void TimelineDrawer::finish() {
  if (finished_) return;
  finished_ = true;
  if (!band_ && pages_ == 0 && pending_.empty()) startBand(0); // a sheet with its titles, even with no frame
  closeBand(true);
  while (!pending_.empty())
    emitFirstPending();
  if (firstPage_) sink_(Artifact{sheetName(1, false), std::move(*firstPage_)});
  firstPage_.reset();
}

} // namespace simulator
