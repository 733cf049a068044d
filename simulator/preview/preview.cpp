#include "simulator/preview/preview.hpp"

#include "platform/system/json_coder.hpp"
#include "platform/system/unicode.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/device/device.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/timeline.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

namespace simulator {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using sys::Date;

namespace {

// A request the preview cannot act on: answered with its status and one finding.
struct Refusal {
  int status;
  std::string code;
  std::string message;
  std::optional<std::string> path;
};

enum class ReplyFormat { json, png, svg };

struct Request {
  std::string document;
  std::optional<Date> at;
  std::optional<Date> builtAt;
  DeviceProfile device = defaultDeviceProfile();
  std::optional<sys::OperatingSystemVersion> systemVersion;
  bool stale = false;
  ReplyFormat format = ReplyFormat::json;
  bool pictures = true; // JSON replies: each presentation's SVG inside
  std::optional<PresentationKind> presentation; // picture replies; absent: the overview
  double scale = 3;
};

const std::set<std::string>& requestKeys() {
  static const std::set<std::string> keys{"document", "at", "builtAt", "device", "systemVersion",
                                          "stale", "format", "pictures", "presentation", "scale"};
  return keys;
}

Date instantAt(const Json& value, const std::string& key, Date today) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number()) {
    text = value.dump();
  } else {
    throw Refusal{400, "request.typeMismatch", key + " must be an ISO 8601 instant or seconds since 2001", "/" + key};
  }
  const InstantReading reading = parseInstant(text, today);
  if (!reading.date) throw Refusal{400, "request.instant", key + ": " + reading.error, "/" + key};
  return *reading.date;
}

std::string stringAt(const Json& object, const std::string& key) {
  const Json& value = object.at(key);
  if (!value.is_string()) throw Refusal{400, "request.typeMismatch", key + " must be a string", "/" + key};
  return value.get<std::string>();
}

bool boolAt(const Json& object, const std::string& key) {
  const Json& value = object.at(key);
  if (!value.is_boolean()) throw Refusal{400, "request.typeMismatch", key + " must be true or false", "/" + key};
  return value.get<bool>();
}

Request readRequest(std::string_view body, Date today) {
  if (body.size() > previewBodyLimit) {
    throw Refusal{413, "request.tooLarge",
                  "the request is " + std::to_string(body.size()) + " bytes, over the limit of " +
                      std::to_string(previewBodyLimit),
                  std::nullopt};
  }
  if (const auto bad = sys::unicode::firstInvalidUTF8(body)) {
    // A request a script builds from a file's bytes: when it is whole but for
    // its document's text, that is a document the device cannot read, as the
    // same file would be on the command line.
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(body[*bad])));
    Json repaired;
    try {
      repaired = sys::JSONDecoder().parse(sys::unicode::repairedUTF8(body));
    } catch (const sys::CodingError&) {
    }
    if (repaired.is_object() && repaired.contains("document")) {
      throw Refusal{422, "payload.invalidJSON",
                    std::string("cannot decode the document: it holds the byte ") + byte +
                        ", which is not UTF-8; the device decodes only UTF-8 text",
                    "/document"};
    }
    throw Refusal{400, "request.invalidJSON",
                  "the request is not UTF-8: byte " + std::string(byte) + " at offset " + std::to_string(*bad),
                  std::nullopt};
  }
  Json object;
  try {
    object = sys::JSONDecoder().parse(body);
  } catch (const sys::CodingError& e) {
    throw Refusal{400, "request.invalidJSON", "the request is not JSON: " + std::string(e.what()), std::nullopt};
  }
  if (!object.is_object()) throw Refusal{400, "request.typeMismatch", "the request must be a JSON object", std::nullopt};
  for (const auto& [key, value] : object.items()) {
    if (!requestKeys().contains(key)) {
      std::vector<std::string> known(requestKeys().begin(), requestKeys().end());
      const auto near = closest(key, known);
      throw Refusal{400, "request.unknownKey",
                    "the request has no key \"" + key + "\"" + (near ? "; did you mean \"" + *near + "\"?" : ""),
                    "/" + key};
    }
  }
  Request request;
  if (!object.contains("document")) {
    throw Refusal{400, "request.keyNotFound", "the request needs a document: the state, payload or scenario as JSON text",
                  "/document"};
  }
  const Json& document = object.at("document");
  if (document.is_string()) {
    request.document = document.get<std::string>();
  } else if (document.is_object()) {
    request.document = sys::jsonText(document);
  } else {
    throw Refusal{400, "request.typeMismatch", "document must be JSON text or an object", "/document"};
  }
  if (object.contains("at")) request.at = instantAt(object.at("at"), "at", today);
  if (object.contains("builtAt")) request.builtAt = instantAt(object.at("builtAt"), "builtAt", today);
  if (object.contains("device")) {
    const std::string name = stringAt(object, "device");
    const auto found = findDeviceProfile(name);
    if (!found) {
      throw Refusal{400, "request.device", "no device named \"" + name + "\" (known: " + deviceProfileNames() + ")",
                    "/device"};
    }
    request.device = *found;
  }
  if (object.contains("systemVersion")) {
    const std::string text = stringAt(object, "systemVersion");
    if (!text.empty()) {
      request.systemVersion = sys::OperatingSystemVersion::parse(text);
      if (!request.systemVersion) {
        throw Refusal{400, "request.systemVersion", "\"" + text + "\" is not a version such as 16.2", "/systemVersion"};
      }
    }
  }
  if (object.contains("stale")) request.stale = boolAt(object, "stale");
  if (object.contains("pictures")) request.pictures = boolAt(object, "pictures");
  if (object.contains("format")) {
    const std::string format = stringAt(object, "format");
    if (format == "json") {
      request.format = ReplyFormat::json;
    } else if (format == "png") {
      request.format = ReplyFormat::png;
    } else if (format == "svg") {
      request.format = ReplyFormat::svg;
    } else {
      throw Refusal{400, "request.format", "format \"" + format + "\" is none of json, png and svg", "/format"};
    }
  }
  if (object.contains("presentation")) {
    const std::string slugText = stringAt(object, "presentation");
    if (slugText != "overview") {
      request.presentation = presentationWithSlug(slugText);
      if (!request.presentation) {
        throw Refusal{400, "request.presentation",
                      "presentation \"" + slugText + "\" is none of lock-screen, expanded, compact, minimal and overview",
                      "/presentation"};
      }
    }
  }
  if (object.contains("scale")) {
    const Json& scale = object.at("scale");
    if (!scale.is_number() || (scale != 1 && scale != 2 && scale != 3)) {
      throw Refusal{400, "request.scale", "scale must be 1, 2 or 3", "/scale"};
    }
    request.scale = scale.get<double>();
  }
  return request;
}

struct Mark {
  Date at;
  std::string what;
};

// Everything a request's document shows at its instant.
struct Outcome {
  std::string kind; // "state", "payload" or "scenario"
  Diagnostics diagnostics;
  std::optional<Frame> frame; // absent when the document cannot be shown
  std::optional<Date> endsAt;
  std::vector<Mark> marks;
  Json events = Json::array();
  StageSettings stage;
};

std::optional<Date> dateField(const platform::host::DecodedActivity& content, std::string_view key) {
  for (const sys::CodedField& f : content.fields) {
    if (f.key == key && f.kind == sys::CodedField::Kind::date) return f.date;
  }
  return std::nullopt;
}

void addMark(Outcome& outcome, std::optional<Date> at, std::string what) {
  if (!at) return;
  for (const Mark& m : outcome.marks) {
    if (m.at == *at && m.what == what) return;
  }
  outcome.marks.push_back(Mark{*at, std::move(what)});
}

void addStageFindings(Outcome& outcome) {
  for (const auto& [kind, stage] : outcome.frame->stages) {
    outcome.diagnostics.insert(outcome.diagnostics.end(), stage->diagnostics.begin(), stage->diagnostics.end());
  }
}

Outcome evaluateScenario(const PreviewSettings& settings, const Request& request) {
  Outcome outcome;
  outcome.kind = "scenario";
  outcome.stage = StageSettings{request.device, settings.measurer, {}};
  ScenarioReading reading = readScenarioText(request.document, settings.today, settings.widget->attributesType);
  outcome.diagnostics = std::move(reading.diagnostics);
  if (!reading.scenario) return outcome;
  const LifecycleContext context{
      settings.widget,
      request.systemVersion.value_or(reading.scenario->systemVersion.value_or(sys::SystemVersion::defaultVersion))};
  const Timeline timeline = runTimeline(*reading.scenario, context);
  outcome.diagnostics.insert(outcome.diagnostics.end(), timeline.diagnostics.begin(), timeline.diagnostics.end());
  for (const TimelineEvent& e : timeline.events) {
    outcome.events.push_back(toJson(e));
    addMark(outcome, e.at, e.what);
    if (e.after) addMark(outcome, contentEndsAt(e.after->content), "endsAt");
  }
  const Date at = request.at.value_or(timeline.first);
  if (const auto a = activityAt(timeline, at)) outcome.endsAt = contentEndsAt(a->content);
  FrameMaker maker(timeline, context, outcome.stage);
  outcome.frame = maker.frameAt(at);
  outcome.stage.instant = at;
  addStageFindings(outcome);
  return outcome;
}

Outcome evaluateInput(const PreviewSettings& settings, const Request& request) {
  Outcome outcome;
  const sys::OperatingSystemVersion version = request.systemVersion.value_or(sys::SystemVersion::defaultVersion);
  // As `render` does: each instant defaults to the other.
  const Date drawn = request.at.value_or(request.builtAt.value_or(settings.today));
  const Date built = request.builtAt.value_or(drawn);
  outcome.stage = StageSettings{request.device, settings.measurer, drawn};

  const ActivityInput input = readActivityInput(*settings.widget, request.document, InputContext{built, version});
  outcome.kind = input.payload ? "payload" : "state";
  outcome.diagnostics = input.diagnostics;
  const StaleMark stale = staleMarkAt(input, built, request.stale, version, outcome.diagnostics);
  if (input.payload) {
    addMark(outcome, input.payload->timestamp,
            "push (" + std::string(input.payload->event ? name(*input.payload->event) : "no event") + ")");
    addMark(outcome, input.payload->staleDate, "stale date");
  }
  if (hasErrors(outcome.diagnostics)) return outcome;
  if (!input.activity) {
    outcome.diagnostics.push_back(Diagnostic{Severity::error, "render.noContent", "/aps/content-state", std::nullopt,
                                             "the push carries no content state to draw", {}});
    return outcome;
  }
  addMark(outcome, dateField(*input.activity, "startedAt"), "start");
  outcome.endsAt = contentEndsAt(*input.activity);
  addMark(outcome, outcome.endsAt, "endsAt");

  Frame frame;
  frame.at = drawn;
  frame.staleMark = stale.value;
  ActivityStatus status = ActivityStatus::active;
  if (input.payload) {
    const Presence presence = presenceAt(input, drawn, LifecycleContext{settings.widget, version});
    status = presence.status;
    addMark(outcome, presence.endedAt, "end");
    addMark(outcome, presence.dismissedAt, "dismissal");
  }
  frame.activity = status;
  if (status != ActivityStatus::dismissed) {
    const BuildContext build{built, version, stale.value};
    frame.builtAt = built;
    frame.displayFlag = displayFlagAt(*input.activity, build);
    stageFrame(frame, buildPresentations(*input.activity, build), outcome.stage, status == ActivityStatus::active);
  }
  outcome.frame = std::move(frame);
  addStageFindings(outcome);
  return outcome;
}

Outcome evaluate(const PreviewSettings& settings, const Request& request) {
  // Parsed here only to tell a scenario from a state or a payload; each
  // reader parses the text itself and reports what is wrong with it.
  Json document;
  try {
    document = sys::JSONDecoder().parse(request.document);
  } catch (const sys::CodingError&) {
    document = nullptr;
  }
  return isScenario(document) ? evaluateScenario(settings, request) : evaluateInput(settings, request);
}

Json instantJson(Date at) { return Json{{"at", describeDate(at)}, {"unix", at.timeIntervalSince1970()}}; }

Json toJsonReply(const Outcome& outcome) {
  const Frame& frame = *outcome.frame;
  // From before the first mark to past the last, with room either side.
  Date from = frame.at, to = frame.at;
  for (const Mark& m : outcome.marks) {
    from = std::min(from, m.at);
    to = std::max(to, m.at);
  }
  const double margin = std::max(300.0, 0.1 * to.timeIntervalSince(from));
  Json marks = Json::array();
  std::vector<Mark> sorted = outcome.marks;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Mark& a, const Mark& b) { return a.at < b.at; });
  for (const Mark& m : sorted) {
    Json mark = instantJson(m.at);
    mark["what"] = m.what;
    marks.push_back(std::move(mark));
  }
  Json reply{{"kind", outcome.kind},
             {"at", describeDate(frame.at)},
             {"unix", frame.at.timeIntervalSince1970()},
             {"endsAt", outcome.endsAt ? instantJson(*outcome.endsAt) : Json(nullptr)},
             {"span", Json{{"from", instantJson(from.addingTimeInterval(-margin))},
                           {"to", instantJson(to.addingTimeInterval(margin))}}},
             {"marks", marks},
             {"frame", toJson(frame)},
             {"pictures", Json::object()},
             {"events", outcome.events},
             {"diagnostics", toJson(outcome.diagnostics)}};
  return reply;
}

PreviewReply refusalReply(const Refusal& r) { return previewRefusal(r.status, r.code, r.message, r.path); }

PreviewReply diagnosticsReply(int status, const Diagnostics& diagnostics) {
  return PreviewReply{status, "application/json", sys::jsonText(Json{{"diagnostics", toJson(diagnostics)}})};
}

} // namespace

std::string textProblem(std::string_view text) {
  const auto bad = sys::unicode::firstInvalidUTF8(text);
  if (!bad) return {};
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < *bad; ++i) {
    column = text[i] == '\n' ? 1 : column + 1;
    if (text[i] == '\n') ++line;
  }
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[*bad])));
  return "cannot decode the document: the byte " + std::string(byte) + " at line " + std::to_string(line) + ", column " +
         std::to_string(column) + " is not UTF-8, and the device decodes only UTF-8 text (is the file saved as Latin-1?)";
}

PreviewReply previewRefusal(int status, std::string code, std::string message, std::optional<std::string> path) {
  // A refusal may quote what it refuses (a path of the request): no byte of
  // it goes out raw.
  return diagnosticsReply(status, {Diagnostic{Severity::error, std::move(code), std::move(path), std::nullopt,
                                              sys::unicode::escapedForDisplay(message), Json::object()}});
}

PreviewReply previewRender(const PreviewSettings& settings, std::string_view body) {
  try {
    const Request request = readRequest(body, settings.today);
    const Outcome outcome = evaluate(settings, request);
    if (!outcome.frame || hasErrors(outcome.diagnostics)) return diagnosticsReply(422, outcome.diagnostics);
    const Frame& frame = *outcome.frame;

    if (request.format != ReplyFormat::json) {
      const auto format = request.format == ReplyFormat::svg ? ui::ImageFormat::svg : ui::ImageFormat::png;
      const std::string type = request.format == ReplyFormat::svg ? "image/svg+xml" : "image/png";
      if (!request.presentation) {
        if (frame.stages.empty()) throw Refusal{422, "render.notShown", "nothing is shown at this instant", "/at"};
        return PreviewReply{200, type, drawPicture(makeOverview(frame.stages, outcome.stage), format, request.scale)};
      }
      for (const auto& [kind, stage] : frame.stages) {
        if (kind == *request.presentation) return PreviewReply{200, type, drawPicture(*stage, format, request.scale)};
      }
      throw Refusal{422, "render.notShown",
                    std::string(title(*request.presentation)) + " is not shown at " + describeDate(frame.at),
                    "/presentation"};
    }

    Json reply = toJsonReply(outcome);
    if (request.pictures) {
      for (const auto& [kind, stage] : frame.stages) {
        reply["pictures"][std::string(slug(kind))] =
            Json{{"svg", drawPicture(*stage, ui::ImageFormat::svg, 1)},
                 {"width", stage->size.width},
                 {"height", stage->size.height}};
      }
    }
    return PreviewReply{200, "application/json", sys::jsonText(reply)};
  } catch (const Refusal& r) {
    return refusalReply(r);
  }
}

PreviewReply previewCheck(const PreviewSettings& settings, std::string_view body) {
  try {
    const Request request = readRequest(body, settings.today);
    const Outcome outcome = evaluate(settings, request);
    Json reply{{"kind", outcome.kind},
               {"shown", outcome.frame.has_value() && !hasErrors(outcome.diagnostics)},
               {"events", outcome.events},
               {"diagnostics", toJson(outcome.diagnostics)}};
    return PreviewReply{200, "application/json", sys::jsonText(reply)};
  } catch (const Refusal& r) {
    return refusalReply(r);
  }
}

} // namespace simulator
