#pragma once

#include "platform/system/date.hpp"
#include "platform/toolkit/drawing.hpp"
#include "simulator/presentation.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simulator {

struct TimelineRenderOptions {
  platform::toolkit::ImageFormat format = platform::toolkit::ImageFormat::png;
  double scale = 2;
  // The sheet's columns, in order: the pictures the frames were asked for.
  std::vector<const PictureInfo*> columns = allPictures();
  // How many pages are drawn and encoded at once, each on a thread of its
  // own beside the one adding rows; 1: each on the caller's, in turn. The
  // bytes are the same however many.
  unsigned jobs = 1;
};

// Draws a timeline's frames as they come: one file per frame and
// presentation shown, named by the instant ("2026-12-16T170001Z-lock-screen.png"),
// and a contact sheet: one row per frame, labelled with the instant, the
// activity's state and when its views were built, and one column per
// presentation. A frame's thumbnails are its pictures at their own size, so
// each is drawn once, into its page, and its file is written from those
// pixels when the page is done; the files and the page go to the sink then,
// and nothing of a page is kept after it, so memory is bounded by one band
// of pages (what they show, not their pixels: those are drawn one page at a
// time), however many frames there are.
//
// The sheet is split into pages, each within the picture size a PNG may have
// (platform::toolkit::maxPicturePixels): by rows, and by columns where one
// row of every column is too large, each page then repeating the rows'
// labels. Pages are numbered row band by row band, left to right within
// one: one page is "contact-sheet.png", several are "contact-sheet-1.png",
// "contact-sheet-2.png", …
// One row of the sheet: its label's lines, and the stages shown then.
struct SheetRow {
  platform::system::Date at;
  std::vector<std::string> label; // "2026-12-16T17:00:01Z", "ended", "built …"
  std::vector<StagedPicture> stages;
  // The pictures not shown then, each with why: "dismissed".
  std::vector<std::pair<const PictureInfo*, std::string>> absent;
  // The codes of the warnings that cover the instant, each once: the row is
  // marked with a band and they are named under its label.
  std::vector<std::string> findings;
};

class TimelineDrawer {
public:
  using Sink = std::function<void(Artifact)>;
  TimelineDrawer(TimelineRenderOptions options, StageSettings settings, Sink sink);
  ~TimelineDrawer();
  TimelineDrawer(const TimelineDrawer&) = delete;
  TimelineDrawer& operator=(const TimelineDrawer&) = delete;

  void add(const SheetRow& row);
  // Draws the last page. Nothing may be added after.
  void finish();
  std::size_t pages() const { return pages_; }

private:
  struct Page;
  struct Band;
  struct Pending;
  // The columns split between a band's pages so that each page with a row
  // this tall is a picture a PNG may be.
  std::vector<std::vector<const PictureInfo*>> columnGroups(double rowHeight) const;
  void startBand(double rowHeight);
  void closeBand(bool last);
  // Hands a page to be drawn; pages are emitted in turn, as each is done.
  void closePage(Page& page, double height, bool last);
  void emitFirstPending();
  std::string sheetName(std::size_t page, bool numbered) const;
  double columnWidth(const PictureInfo& picture) const;
  // A length of the sheet in pixels, as the canvas rounds it.
  double pixels(double points) const;
  // The tallest a page this wide may be, in pixels.
  double tallestPage(double width) const;
  // Where a picture's column starts on a page; none for one it does not show.
  std::optional<double> columnX(const Page& page, const PictureInfo* picture) const;

  TimelineRenderOptions options_;
  StageSettings settings_;
  Sink sink_;
  std::unique_ptr<Band> band_;
  // The first page is held back until it is known whether a second follows,
  // which decides its name.
  std::optional<std::string> firstPage_;
  // Each picture's last stage handed to a page: a later frame showing that
  // very stage has the same file, taken from the page that drew it.
  std::map<const PictureInfo*, std::shared_ptr<const Stage>> lastStages_;
  // The files of stages drawn, while a page still to come takes them.
  std::map<const Stage*, std::string> filesOf_;
  std::deque<Pending> pending_;
  std::size_t pages_ = 0;
  bool finished_ = false;
};

// "2026-12-16T170001Z": the instant as a file name takes it, to the millisecond.
std::string instantStamp(platform::system::Date at);

} // namespace simulator
