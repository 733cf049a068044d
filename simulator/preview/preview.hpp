#pragma once

#include "simulator/rules.hpp"

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/memory_gate.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The preview's requests, answered as typed values: a JSON request in, what
// became of it, a content type and the bytes out. The server on top moves
// them over HTTP and chooses the status for each outcome, so every answer
// here can be checked without a socket (docs/preview-api.md describes the
// requests).
namespace simulator {

// Larger request bodies are refused whole: a document fits many times over.
inline constexpr std::size_t previewBodyLimit = rules::previewBodyLimit;

// What a server keeps from one request to the next: the scenarios it played
// out, with the views their rebuilds made, and the pictures it drew, so a
// page scrubbing through a document does the work an instant changes only.
class PreviewMemory;
std::shared_ptr<PreviewMemory> makePreviewMemory();
// Lets go of everything kept, once no page has asked for a while: a
// preview left open holds what it needs to serve, not what it drew.
void forget(PreviewMemory& memory);

struct PreviewSettings {
  const platform::host::AnyWidget* widget = nullptr;
  // Shared by every request, from any thread.
  const platform::toolkit::TextMeasurer* measurer = nullptr;
  // Recognises a UNIX time given by mistake, and is the instant shown when a
  // request for a state or payload names none.
  platform::system::Date today;
  // Shared by every request; none: each request starts afresh.
  std::shared_ptr<PreviewMemory> memory = {};
  // The watch's own system font, where the user has it; none: the phone's.
  const platform::toolkit::TextMeasurer* watchMeasurer = nullptr;
  // What every request draws with at once, shared by them all: a request
  // borrows what its pictures will hold before it draws them, and is told
  // it is busy when that does not fit now, or too large when it never
  // could. None: no bound.
  platform::system::MemoryGate* drawingMemory = nullptr;
  // The golden picture kept under a file name ("lock-screen.png"), from
  // the folder the server was given; none: no such picture, or no folder.
  // Only names of the picture table are asked for.
  std::function<std::optional<std::string>(const std::string& name)> golden = {};
};

// What became of a request.
enum class PreviewOutcome {
  answered,   // the frame, the picture or the findings asked for
  badRequest, // the request itself is not one the preview takes
  tooLarge,   // the request is over previewBodyLimit
  cannotShow, // the document cannot be shown: the device could not decode it
  notShown,   // a picture asked for is not shown at the instant
  busy,       // what the request would draw does not fit beside what is drawn now
};

struct PreviewAnswer {
  PreviewOutcome outcome = PreviewOutcome::answered;
  std::string contentType = "application/json";
  std::string body;
};

// POST /api/render: the frame at the request's instant, as JSON with each
// presentation's picture and texts, or one picture's bytes.
PreviewAnswer previewRender(const PreviewSettings& settings, std::string_view body);

// POST /api/check: the findings at the request's instant. A document that
// cannot be shown is an answer here, not a refusal.
PreviewAnswer previewCheck(const PreviewSettings& settings, std::string_view body);

// POST /api/compare: one picture of the frame drawn at the device's scale
// (or the golden's) and compared, as `compare` compares, with a picture
// laid over it: one sent (a device's screenshot) or the golden one. Says
// how much differs and where most, naming the view there, with the diff.
PreviewAnswer previewCompare(const PreviewSettings& settings, std::string_view body);

// Why a document's bytes cannot be read at all, as a finding's message
// would say it (bytes that are not UTF-8, where the first one is), or nothing.
std::string textProblem(std::string_view text);

// A refusal's body, one finding: {"diagnostics": [...]}.
std::string refusalBody(Code code, std::string message, std::optional<std::string> path = std::nullopt);
// The same for a code the network room names by its id (each one a
// registry's code, taken from code("…") where the refusal is made).
std::string refusalBody(std::string_view codeId, std::string message);

} // namespace simulator
