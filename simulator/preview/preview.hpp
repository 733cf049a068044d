#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "simulator/findings/diagnostic.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The preview's requests, answered as values: a JSON request in, a status, a
// content type and the bytes out. The server on top only moves them over
// HTTP, so every answer here can be checked without a socket
// (docs/preview-api.md describes the requests).
namespace simulator {

// Larger request bodies are refused whole: a document fits many times over.
inline constexpr std::size_t previewBodyLimit = 64 * 1024;

struct PreviewSettings {
  const platform::host::AnyWidget* widget = nullptr;
  // Shared by every request, from any thread.
  const platform::toolkit::TextMeasurer* measurer = nullptr;
  // Recognises a UNIX time given by mistake, and is the instant shown when a
  // request for a state or payload names none.
  platform::system::Date today;
};

struct PreviewReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

// POST /api/render: the frame at the request's instant, as JSON with each
// presentation's picture and texts, or one picture's bytes.
PreviewReply previewRender(const PreviewSettings& settings, std::string_view body);

// POST /api/check: the findings at the request's instant. A document that
// cannot be shown is an answer here (200), not a bad request.
PreviewReply previewCheck(const PreviewSettings& settings, std::string_view body);

// Why a document's bytes cannot be read at all, as a finding's message
// would say it (bytes that are not UTF-8, where the first one is), or nothing.
std::string textProblem(std::string_view text);

// A refusal with one finding: {"diagnostics": [...]}.
PreviewReply previewRefusal(int status, std::string code, std::string message,
                            std::optional<std::string> path = std::nullopt);

} // namespace simulator
