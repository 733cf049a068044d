#pragma once

#include "platform/system/date.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/preview/preview.hpp"

#include <optional>
#include <string>
#include <string_view>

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
  bool pictures = true; // JSON replies: each presentation's SVG inside
  double scale = 3;
  // Warnings accepted, as --ignore accepts them on the command line.
  Acceptance acceptance;
  // JSON replies: each picture also in its place on the device.
  bool context = false;
  // Every picture with its guides drawn over it (Stage::guides).
  bool guides = false;
  // JSON replies: each picture that changes by the instant in two layers,
  // the one the instant does not change kept between requests.
  bool layers = false;
};

// The request in `body`, or a Refusal naming what is wrong and where.
Request readRequest(std::string_view body, Date today);

} // namespace simulator::preview_detail
