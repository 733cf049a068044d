#pragma once

#include "platform/system/date.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/presentation.hpp"
#include "simulator/preview/preview.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A preview request read into what it asks: the document, the instants, the
// settings (read by the reader every way in shares) and the answer's form.
// Private to the preview.
namespace simulator::preview_detail {

using platform::system::Date;

// A request the preview cannot act on: answered with its outcome and one finding.
struct Refusal {
  PreviewOutcome outcome;
  Code code;
  std::string message;
  std::optional<std::string> path;
};

enum class ReplyFormat { json, png, svg };

struct Request {
  std::string document;
  std::optional<Date> at;
  std::optional<Date> builtAt;
  // The device, system, direction (for a scenario, when set, over its own),
  // appearance and surfaces, read as every way in reads them; `named` is the
  // picture a picture reply draws (none: the overview).
  Settings settings;
  bool stale = false;
  ReplyFormat format = ReplyFormat::json;
  bool pictures = true; // JSON replies: each presentation's picture inside
  // As SVG, or as PNG at `scale` (a data: URL), which a browser decodes
  // many times faster than a picture of outlined glyphs.
  ReplyFormat pictureFormat = ReplyFormat::svg;
  double scale = 3;
  // Warnings accepted, as --ignore accepts them on the command line.
  Acceptance acceptance;
  // JSON replies: each picture also in its place on the device.
  bool context = false;
  // Pictures with their guides drawn over them (Stage::guides): every one,
  // or those named.
  bool guides = false;
  std::vector<const PictureInfo*> guided;
  bool guidesOn(const PictureInfo* picture) const {
    return guides || std::find(guided.begin(), guided.end(), picture) != guided.end();
  }
  // JSON replies: each picture's views as laid out and where each finding
  // lies on it.
  bool inspect = false;
  // Where a picture is a model's, marked on it (Stage::models).
  bool marks = true;
  // JSON replies: each picture that changes by the instant in two layers,
  // the one the instant does not change kept between requests.
  bool layers = false;
};

// The request in `body`, or a Refusal naming what is wrong and where. Keys
// beyond a frame's are taken when `extra` names them (a comparison's).
Request readRequest(std::string_view body, Date today);

// A comparison: the frame's request, the picture compared, and what it is
// compared with, a picture sent (a device's screenshot) or the golden one
// kept for it, laid `dx`, `dy` pixels from ours.
struct CompareRequest {
  Request frame;
  std::string overlay; // PNG bytes; empty: the golden
  int dx = 0, dy = 0;
};
CompareRequest readCompareRequest(std::string_view body, Date today);

} // namespace simulator::preview_detail
