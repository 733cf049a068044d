#include "simulator/preview/preview.hpp"
#include "simulator/preview/request.hpp"

#include "comparison/image_compare.hpp"
#include "platform/system/base64.hpp"
#include "simulator/preview/inspect.hpp"

#include "platform/system/bounded_cache.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/stage/layers.hpp"

#include "simulator/findings/acceptance.hpp"

#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/unicode.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/geometry.hpp"
#include "platform/toolkit/layout.hpp"
#include "platform/toolkit/raster.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/life/presence.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/presentation.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/render.hpp"
#include "simulator/stage/stage.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace simulator {

namespace sys = platform::system;
namespace ui = platform::toolkit;
using sys::Date;

using namespace preview_detail;

namespace {

// What a mark on the clock is, for the page to draw it: the content's end
// apart from the rest.
enum class MarkKind { event, start, end };

struct Mark {
  Date at;
  std::string what;
  MarkKind kind = MarkKind::event;
};

struct Played;

// Everything a request's document shows at its instant.
struct Outcome {
  std::string kind; // "state", "payload" or "scenario"
  Diagnostics diagnostics;
  std::optional<Shown> frame; // absent when the document cannot be shown
  std::optional<Date> end;    // the content's end at the instant
  std::vector<Mark> marks;
  Json events = Json::array();
  StageSettings stage;
  // A scenario's: kept for later requests, with the pictures drawn of it.
  std::shared_ptr<Played> played;
};

void addMark(Outcome& outcome, std::optional<Date> at, std::string what, MarkKind kind = MarkKind::event) {
  if (!at) return;
  for (const Mark& m : outcome.marks) {
    if (m.at == *at && m.what == what) return;
  }
  outcome.marks.push_back(Mark{*at, std::move(what), kind});
}

// A scenario read and played out once for every request that shows it.
// Pictures a scenario keeps drawn, at most.
constexpr std::size_t keptPictures = 64;

struct Played {
  ScenarioReading reading;
  std::optional<Timeline> timeline;
  sys::OperatingSystemVersion version;
  BuiltViews views;
  PictureMemo memo;
  // Pictures drawn, as SVG ready to splice, by what decides every pixel of
  // them (pictureKey). Scrubbing draws a new countdown at every instant;
  // only the recent stay.
  sys::BoundedCache<std::string, std::shared_ptr<const std::string>> drawn{keptPictures};
};

// A scenario with nothing in it, no start and no pushes: the phone before
// any activity, as the push service's page shows it until the first push.
bool noActivity(std::string_view document) {
  Json parsed;
  try {
    parsed = sys::JSONDecoder().parse(document);
  } catch (const sys::CodingError&) {
    return false;
  }
  if (!parsed.is_object() || parsed.contains("start")) return false;
  const auto pushes = parsed.find("pushes");
  if (pushes == parsed.end() || !pushes->is_array() || !pushes->empty()) return false;
  for (const auto& [key, value] : parsed.items()) {
    if (key != "pushes" && key != "systemVersion" && key != "layoutDirection") return false;
  }
  return true;
}

std::shared_ptr<Played> play(const PreviewSettings& settings, const Request& request) {
  auto played = std::make_shared<Played>();
  if (noActivity(request.document)) {
    played->version = request.settings.systemVersion.value_or(sys::SystemVersion::defaultVersion);
    played->reading.scenario.emplace().systemVersion = played->version;
    played->timeline = Timeline{};
    played->timeline->first = played->timeline->last = request.at.value_or(settings.today);
    return played;
  }
  played->reading = readScenarioText(request.document, settings.today, *settings.widget);
  if (!played->reading.scenario) return played;
  played->version = request.settings.systemVersion.value_or(
      played->reading.scenario->systemVersion.value_or(sys::SystemVersion::defaultVersion));
  played->timeline = runTimeline(*played->reading.scenario, lifecycleContext(played->version, request.settings.device));
  return played;
}

} // namespace

class PreviewMemory {
public:
  std::shared_ptr<Played> played(const PreviewSettings& settings, const Request& request) {
    // The device decides whether the system shows Live Activities at all.
    const std::string key =
        (request.settings.systemVersion ? request.settings.systemVersion->string() : std::string()) + '\n' +
        request.settings.device.liveActivitiesSince().string() + '\n' + request.document;
    {
      const std::lock_guard lock(mutex_);
      for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (it->first == key) {
          recent_.splice(recent_.begin(), recent_, it);
          return it->second;
        }
      }
    }
    auto fresh = play(settings, request);
    const std::lock_guard lock(mutex_);
    recent_.emplace_front(key, fresh);
    // A page edits one document at a time; a few keep an undo cheap.
    if (recent_.size() > keptDocuments) recent_.pop_back();
    return fresh;
  }

  // Pictures of states and payloads, kept by what decides every pixel of
  // them, whatever document they came from. Held by the request that reads
  // them, so forgetting them does not pull them from under it.
  std::shared_ptr<PictureMemo> inputs() {
    const std::lock_guard lock(mutex_);
    return inputs_;
  }

  void forget() {
    std::list<std::pair<std::string, std::shared_ptr<Played>>> dropped;
    std::shared_ptr<PictureMemo> inputs = std::make_shared<PictureMemo>();
    {
      const std::lock_guard lock(mutex_);
      dropped.swap(recent_);
      inputs_.swap(inputs);
    }
  }

private:
  static constexpr std::size_t keptDocuments = 4;
  std::shared_ptr<PictureMemo> inputs_ = std::make_shared<PictureMemo>();
  std::mutex mutex_;
  std::list<std::pair<std::string, std::shared_ptr<Played>>> recent_;
};

std::shared_ptr<PreviewMemory> makePreviewMemory() { return std::make_shared<PreviewMemory>(); }

void forget(PreviewMemory& memory) { memory.forget(); }

namespace {

Outcome evaluateScenario(const PreviewSettings& settings, const Request& request) {
  Outcome outcome;
  outcome.kind = "scenario";
  outcome.stage = StageSettings{request.settings.device, settings.measurer,       {}, {}, request.settings.appearance,
                                request.settings.watch,  request.settings.appName};
  outcome.stage.backdrop = request.settings.backdrop;
  outcome.stage.typesettingLanguages = tallLineLanguages(
      request.settings.languages, request.settings.systemVersion.value_or(sys::SystemVersion::defaultVersion));
  outcome.played = settings.memory ? settings.memory->played(settings, request) : play(settings, request);
  Played& played = *outcome.played;
  outcome.diagnostics = played.reading.diagnostics;
  if (!played.timeline) return outcome;
  const Timeline& timeline = *played.timeline;
  outcome.diagnostics.insert(outcome.diagnostics.end(), timeline.diagnostics.begin(), timeline.diagnostics.end());
  for (const TimelineEvent& e : timeline.events) {
    outcome.events.push_back(toJson(e));
    addMark(outcome, e.at, e.what);
    if (e.after && e.after->content.activeRange) {
      addMark(outcome, e.after->content.activeRange->end, std::string(e.after->content.activeRange->endKey),
              MarkKind::end);
    }
  }
  const Date at = request.at.value_or(timeline.first);
  if (const auto a = activityAt(timeline, at); a && a->content.activeRange) outcome.end = a->content.activeRange->end;
  ShowOptions options =
      showOptions(request.settings, instantsOf(at, std::nullopt, at), settings.measurer, *settings.widget,
                  {.systemVersion = played.version,
                   .layoutDirection = played.reading.scenario->layoutDirection,
                   .languages = played.reading.scenario->languages});
  options.memo = &played.memo;
  options.watchMeasurer = settings.watchMeasurer;
  outcome.stage.layoutDirection = options.layoutDirection;
  outcome.stage.typesettingLanguages = stageSettingsOf(options).typesettingLanguages;
  Shown frame = showFrame(timeline, options, played.views);
  outcome.diagnostics.insert(outcome.diagnostics.end(), frame.diagnostics.begin(), frame.diagnostics.end());
  outcome.stage.instant = at;
  outcome.frame = std::move(frame);
  return outcome;
}

Outcome evaluateInput(const PreviewSettings& settings, const Request& request) {
  Outcome outcome;
  const sys::OperatingSystemVersion version =
      request.settings.systemVersion.value_or(sys::SystemVersion::defaultVersion);
  // As `render` does: each instant defaults to the other.
  const Instants instants = instantsOf(request.at, request.builtAt, settings.today);
  const Date drawn = instants.at, built = instants.built();
  outcome.stage =
      StageSettings{request.settings.device, settings.measurer,       drawn, {}, request.settings.appearance,
                    request.settings.watch,  request.settings.appName};
  outcome.stage.backdrop = request.settings.backdrop;
  outcome.stage.typesettingLanguages = tallLineLanguages(
      request.settings.languages, request.settings.systemVersion.value_or(sys::SystemVersion::defaultVersion));

  const ActivityInput input =
      readActivityInput(*settings.widget, request.document, InputContext{built, version, request.settings.sentAs});
  outcome.kind = input.payload ? "payload" : "state";
  if (input.payload) {
    addMark(outcome, input.payload->timestamp,
            "push (" + std::string(input.payload->event ? name(*input.payload->event) : "no event") + ")");
    addMark(outcome, input.payload->staleDate, "stale date");
  }
  ShowOptions options = showOptions(request.settings, instants, settings.measurer, *settings.widget);
  options.watchMeasurer = settings.watchMeasurer;
  outcome.stage.layoutDirection = options.layoutDirection;
  options.hostMarksStale = request.stale;
  const std::shared_ptr<PictureMemo> memo = settings.memory ? settings.memory->inputs() : nullptr;
  options.memo = memo.get();
  Shown frame = showInput(input, options);
  outcome.diagnostics = frame.diagnostics;
  if (hasErrors(outcome.diagnostics)) return outcome;
  if (input.activity && input.activity->activeRange) {
    const platform::host::ActiveRange& range = *input.activity->activeRange;
    addMark(outcome, range.start, std::string(range.startKey), MarkKind::start);
    addMark(outcome, range.end, std::string(range.endKey), MarkKind::end);
    outcome.end = range.end;
  }
  if (input.payload) {
    const Presence presence = presenceOf(input, drawn, lifecycleContext(version, request.settings.device));
    addMark(outcome, presence.endedAt, "end");
    addMark(outcome, presence.dismissedAt, "dismissal");
  }
  outcome.frame = std::move(frame);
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

// Which fonts measured the answer's texts, and every face that drew one,
// as the command line's --json says it.
Json fontsJson(const PreviewSettings& settings, const Outcome& outcome) {
  const auto fonts = settings.measurer != nullptr ? settings.measurer->fonts() : std::nullopt;
  if (!fonts) return nullptr;
  std::vector<FaceUse> faces;
  if (outcome.frame) addFaces(*outcome.frame, faces);
  Json drew = Json::array();
  for (const FaceUse& f : faces)
    drew.push_back({{"family", f.family}, {"texts", f.texts}});
  return Json{{"family", fonts->family},           {"standIn", fonts->standIn},       {"dirs", fonts->dirs},
              {"dirFamilies", fonts->dirFamilies}, {"description", describe(*fonts)}, {"faces", std::move(drew)}};
}

Json instantJson(Date at) { return Json{{"at", describeDate(at)}, {"unix", at.timeIntervalSince1970()}}; }

Json toJsonReply(const Outcome& outcome, const Verdict& verdict, Json fonts) {
  const Shown& frame = *outcome.frame;
  // From before the first mark to past the last, with room either side: the
  // document's own span, never widened by the instant asked for, so a clock
  // that plays to its end stops there. Without marks, around the instant.
  Date from = outcome.marks.empty() ? frame.at : outcome.marks.front().at, to = from;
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
    mark["kind"] = m.kind == MarkKind::end ? "end" : m.kind == MarkKind::start ? "start" : "event";
    marks.push_back(std::move(mark));
  }
  return Json{{"kind", outcome.kind},
              {"at", describeDate(frame.at)},
              {"unix", frame.at.timeIntervalSince1970()},
              {"end", outcome.end ? instantJson(*outcome.end) : Json(nullptr)},
              {"span", Json{{"from", instantJson(from.addingTimeInterval(-margin))},
                            {"to", instantJson(to.addingTimeInterval(margin))}}},
              {"marks", marks},
              {"frame", toJson(frame)},
              {"absent",
               [&] {
                 Json absent = Json::object();
                 for (const auto& [picture, why] : frame.absent)
                   absent[std::string(picture->slug)] = why;
                 return absent;
               }()},
              {"pictures", Json::object()},
              {"events", outcome.events},
              {"diagnostics", toJson(verdict.reported)},
              {"accepted", toJson(verdict.accepted)},
              {"models", modelsJson(frame)},
              {"fonts", std::move(fonts)}};
}

// How the pictures of a JSON answer are written: SVG text, or PNG at a scale
// as a data: URL.
struct Encoding {
  ReplyFormat format = ReplyFormat::svg;
  double scale = 1;
  bool png() const { return format == ReplyFormat::png; }
  // What a kept picture's key says of it.
  std::string key() const { return png() ? "\npng@" + sys::jsonText(Json(scale)) : std::string(); }
};

// A stage's picture as a JSON string, ready to splice into an answer.
std::shared_ptr<const std::string> pictureText(const Stage& stage, const Encoding& encoding) {
  if (encoding.png()) {
    // Base64 needs no escaping in JSON.
    return std::make_shared<const std::string>(
        "\"data:image/png;base64," + sys::base64Encode(drawPicture(stage, ui::ImageFormat::png, encoding.scale)) + '"');
  }
  return std::make_shared<const std::string>(sys::jsonStringText(drawPicture(stage, ui::ImageFormat::svg, 1)));
}

// The same, drawn and escaped once for every request of a scenario that shows
// the same (`key`: what decides every pixel of it).
std::shared_ptr<const std::string> pictureTextOf(Played& played, const std::string& key, const Stage& stage,
                                                 const Encoding& encoding) {
  const std::string kept = key + encoding.key();
  if (auto found = played.drawn.find(kept)) return *found;
  auto text = pictureText(stage, encoding);
  played.drawn.keep(kept, text);
  return text;
}

// What a picture may hold while it is drawn, and the text the answer keeps.
std::pair<std::size_t, std::size_t> pictureBytes(const Stage& stage, const Encoding& encoding) {
  if (encoding.png()) {
    // A PNG is never much larger than its pixels; in Base64 a third more.
    const std::size_t pixels = ui::pixelBytes(stage.size, encoding.scale);
    return {drawingBytes(stage, ui::ImageFormat::png, encoding.scale), pixels / 3 * 4 + 1024};
  }
  const std::size_t text = pictureTextBytes(stage);
  return {drawingBytes(stage, ui::ImageFormat::svg, 1) - text, text};
}

// {"svg", "width", "height"} (or "png" and "scale"), or in layers {"base",
// "live", "width", "height"}, as jsonText writes that object, the pictures
// spliced in; the closing brace is the caller's, who may add a key first.
void appendPicture(std::string& out, const std::string& text, ui::Size size, const Encoding& encoding,
                   const std::string* live = nullptr) {
  out += live ? "{\"base\":" : encoding.png() ? "{\"png\":" : "{\"svg\":";
  out += text;
  if (live) {
    out += ",\"live\":";
    out += *live;
  }
  out += ",\"width\":";
  out += sys::jsonText(Json(size.width));
  out += ",\"height\":";
  out += sys::jsonText(Json(size.height));
  if (encoding.png()) {
    out += ",\"scale\":";
    out += sys::jsonText(Json(encoding.scale));
  }
}

// To a tenth, so a need just over the room never reads as equal to it.
std::string megabytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// Borrows what the next step of a request will hold, or refuses the request:
// too large when it could never fit, busy when it does not fit now.
void borrow(sys::MemoryLoan& loan, std::size_t bytes) {
  if (loan.gate() == nullptr) return;
  const std::size_t capacity = loan.gate()->capacity();
  if (bytes > capacity || loan.bytes() > capacity - bytes) {
    throw Refusal{PreviewOutcome::tooLarge, code("render.tooLarge"),
                  "drawing this request would hold about " + megabytes(loan.bytes() + bytes) + ", more than the " +
                      megabytes(capacity) +
                      " the preview draws with; ask for fewer surfaces, a smaller scale or one presentation",
                  std::nullopt};
  }
  if (!loan.borrow(bytes)) {
    throw Refusal{PreviewOutcome::busy, code("server.busy"),
                  "the preview is drawing other requests and has no room now for this one's " +
                      megabytes(loan.bytes() + bytes) + "; try again in a moment",
                  std::nullopt};
  }
}

// What reading a document at an instant holds at most, before anything is
// drawn: the pixels behind each picture, read to measure contrast, a picture
// and its copy for two pictures at once, none larger than the screen.
std::size_t readingBytes(const Request& request) {
  return 4 * ui::pixelBytes(request.settings.device.screen, 1) + (std::size_t{8} << 20);
}

PreviewAnswer refusalAnswer(const Refusal& r) {
  return PreviewAnswer{r.outcome, "application/json", refusalBody(r.code, r.message, r.path)};
}

PreviewAnswer diagnosticsAnswer(PreviewOutcome outcome, const Diagnostics& diagnostics) {
  return PreviewAnswer{outcome, "application/json", sys::jsonText(Json{{"diagnostics", toJson(diagnostics)}})};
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
  return "cannot decode the document: the byte " + std::string(byte) + " at line " + std::to_string(line) +
         ", column " + std::to_string(column) +
         " is not UTF-8, and the device decodes only UTF-8 text (is the file saved as Latin-1?)";
}

std::string refusalBody(Code code, std::string message, std::optional<std::string> path) {
  // A refusal may quote what it refuses (a path of the request): no byte of
  // it goes out raw.
  const Diagnostic finding{code, std::move(path), std::nullopt, sys::unicode::escapedForDisplay(message),
                           Json::object()};
  return sys::jsonText(Json{{"diagnostics", toJson(Diagnostics{finding})}});
}

std::string refusalBody(std::string_view codeId, std::string message) {
  const CodeInfo* info = findCode(codeId);
  return refusalBody(info ? runtimeCode(*info, Severity::error) : code("server.failed"), std::move(message));
}

// Whether what was found keeps the document from being shown. A scenario's
// push that the device cannot read is one the device drops, as `timeline`
// plays it: the session around it is still shown, the push's error listed.
bool unshowable(const Outcome& outcome) {
  if (outcome.kind != "scenario") return hasErrors(outcome.diagnostics);
  return std::any_of(outcome.diagnostics.begin(), outcome.diagnostics.end(), [](const Diagnostic& d) {
    return d.severity() == Severity::error && !d.path.value_or("").starts_with("/pushes/");
  });
}

PreviewAnswer previewRender(const PreviewSettings& settings, std::string_view body) {
  try {
    const Request request = readRequest(body, settings.today);
    sys::MemoryLoan loan(settings.drawingMemory);
    borrow(loan, readingBytes(request));
    const Outcome outcome = evaluate(settings, request);
    if (!outcome.frame || unshowable(outcome))
      return diagnosticsAnswer(PreviewOutcome::cannotShow, outcome.diagnostics);
    const Shown& frame = *outcome.frame;
    // The pictures asked for with their guides, and every one with its
    // models marked unless asked not to, are drawn over copies; the stages
    // findings and the inspector read stay as laid out.
    std::vector<StagedPicture> stages;
    stages.reserve(frame.stages.size());
    for (const auto& [picture, stage] : frame.stages) {
      std::shared_ptr<const Stage> drawn = stage;
      if (request.guidesOn(picture)) drawn = std::make_shared<const Stage>(withGuides(*drawn));
      if (request.marks) drawn = std::make_shared<const Stage>(withModelMarks(*drawn, outcome.stage));
      stages.emplace_back(picture, std::move(drawn));
    }

    if (request.format != ReplyFormat::json) {
      const auto format = request.format == ReplyFormat::svg ? ui::ImageFormat::svg : ui::ImageFormat::png;
      const std::string type = request.format == ReplyFormat::svg ? "image/svg+xml" : "image/png";
      if (request.settings.named == nullptr) {
        if (stages.empty())
          throw Refusal{PreviewOutcome::notShown, code("render.notShown"), "nothing is shown at this instant", "/at"};
        const Stage overview = makeOverview(stages, outcome.stage);
        borrow(loan, drawingBytes(overview, format, request.scale));
        return PreviewAnswer{PreviewOutcome::answered, type, drawPicture(overview, format, request.scale)};
      }
      for (const auto& [picture, stage] : stages) {
        if (picture == request.settings.named) {
          borrow(loan, drawingBytes(*stage, format, request.scale));
          return PreviewAnswer{PreviewOutcome::answered, type, drawPicture(*stage, format, request.scale)};
        }
      }
      throw Refusal{PreviewOutcome::notShown, code("render.notShown"),
                    std::string(request.settings.named->title) + " is not shown at " + describeDate(frame.at),
                    "/presentation"};
    }

    // The pictures, most of an answer's bytes, are written here rather than
    // copied into a JSON value and escaped again for each answer; the rest
    // as jsonText writes it, key by key, so the bytes are the same.
    struct Drawn {
      const PictureInfo* picture;
      ui::Size size;
      std::shared_ptr<const std::string> svg; // the whole, or the base of two layers
      std::shared_ptr<const std::string> live = nullptr;
      std::optional<std::pair<ui::Size, std::string>> context = std::nullopt;
      // With `inspect`: the picture's views and outlines, and where it lies
      // in context, as keys ready to splice.
      std::string inspected = {};
      std::string placed = {};
    };
    const Verdict verdict = judge(outcome.diagnostics, request.acceptance);
    const Encoding encoding{request.pictureFormat, request.pictureFormat == ReplyFormat::png ? request.scale : 1};
    std::vector<Drawn> drawn;
    std::size_t bytes = 0;
    if (request.pictures) {
      // Drawn one after the other: what one holds while it is drawn is let
      // go before the next, all but its text, which the answer keeps.
      std::vector<std::optional<Stage>> contexts;
      std::size_t largest = 0, texts = 0;
      const auto add = [&](const Stage& stage) {
        const auto [drawing, text] = pictureBytes(stage, encoding);
        largest = std::max(largest, drawing);
        texts += text;
      };
      for (const auto& [picture, stage] : stages) {
        add(*stage);
        contexts.emplace_back();
        if (request.context) add(contexts.back().emplace(contextStage(*picture, stage, outcome.stage)));
      }
      borrow(loan, largest + texts);
      for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto& [picture, stage] = stages[i];
        Drawn d{picture, stage->size, nullptr};
        if (const auto layers = request.layers ? splitLive(*stage) : std::nullopt) {
          // The base is kept by what it draws, so every instant of a rebuild
          // takes the same; the live layer, small and new at each instant, is not kept.
          d.svg = outcome.played
                      ? pictureTextOf(*outcome.played, "base\n" + fingerprint(layers->base), layers->base, encoding)
                      : pictureText(layers->base, encoding);
          // The live layer is a few glyphs and a bar on nothing: as SVG it is
          // drawn in a fraction of a PNG's time at every instant, and a
          // browser decodes it as fast.
          d.live = pictureText(layers->live, Encoding{});
          bytes += d.live->size();
        } else if (outcome.played && frame.views) {
          // The picture as it reads at the instant: its views (a rebuild of the
          // scenario), where and how they are shown, and what the instant
          // changes in them (the countdowns and the bars).
          d.svg = pictureTextOf(*outcome.played,
                                pictureKey(*picture, frame, outcome.stage) +
                                    (request.guidesOn(picture) ? "\nguides" : "") + (request.marks ? "\nmarks" : ""),
                                *stage, encoding);
        } else {
          d.svg = pictureText(*stage, encoding);
        }
        if (contexts[i]) {
          const Stage& context = *contexts[i];
          d.context.emplace(context.size, *pictureText(context, encoding));
          bytes += d.context->second.size();
          if (request.inspect) {
            if (const auto at = placementOf(context, *stage)) {
              d.placed = ",\"placement\":" +
                         sys::jsonText(Json{{"x", at->offset.x}, {"y", at->offset.y}, {"scale", at->scale}});
            }
          }
        }
        if (request.inspect) {
          // Read from the stage as laid out: a picture with guides has the same views.
          const Stage& laidOut = *frame.stages[i].second;
          d.inspected = ",\"views\":" + sys::jsonText(viewsOf(laidOut)) +
                        ",\"outlines\":" + sys::jsonText(outlinesOf(laidOut, verdict.reported));
          bytes += d.inspected.size() + d.placed.size();
        }
        bytes += d.svg->size() + 128;
        drawn.push_back(std::move(d));
      }
    }
    std::string pictures;
    pictures.reserve(bytes + 2);
    pictures += '{';
    for (const Drawn& d : drawn) {
      if (pictures.size() > 1) pictures += ',';
      pictures += sys::jsonStringText(d.picture->slug);
      pictures += ':';
      appendPicture(pictures, *d.svg, d.size, encoding, d.live.get());
      pictures += d.inspected;
      if (d.context) {
        pictures += ",\"context\":";
        appendPicture(pictures, d.context->second, d.context->first, encoding);
        pictures += d.placed;
        pictures += '}';
      }
      pictures += '}';
    }
    pictures += '}';
    Json fields = toJsonReply(outcome, verdict, fontsJson(settings, outcome));
    // Each picture the stand-in font set within its margin, as the system
    // font may set it instead, beside the pictures and in their form.
    Json others = Json::array();
    if (request.pictures && frame.views) {
      for (const auto& [picture, stage] : frame.stages) {
        const auto other = otherOutcome(*picture, *frame.views, outcome.stage, *stage);
        if (!other) continue;
        const Stage drawnStage = request.marks ? withModelMarks(*other->stage, outcome.stage) : *other->stage;
        const auto [drawing, text] = pictureBytes(drawnStage, encoding);
        borrow(loan, drawing + text);
        Json texts = Json::array();
        for (const auto& [shownText, scale] : other->texts)
          texts.push_back(Json{{"text", shownText}, {"widthScale", scale}});
        others.push_back(Json{{"picture", std::string(picture->slug)},
                              {"texts", std::move(texts)},
                              {"width", drawnStage.size.width},
                              {"height", drawnStage.size.height},
                              {encoding.png() ? "png" : "svg", Json::parse(*pictureText(drawnStage, encoding))}});
      }
    }
    fields["otherOutcomes"] = std::move(others);
    std::string reply;
    reply.reserve(pictures.size() + 16 * 1024);
    reply += '{';
    for (auto field = fields.begin(); field != fields.end(); ++field) {
      if (reply.size() > 1) reply += ',';
      reply += sys::jsonStringText(field.key());
      reply += ':';
      if (field.key() == "pictures") {
        reply += pictures;
      } else {
        reply += sys::jsonText(field.value());
      }
    }
    reply += '}';
    return PreviewAnswer{PreviewOutcome::answered, "application/json", std::move(reply)};
  } catch (const Refusal& r) {
    return refusalAnswer(r);
  }
}

PreviewAnswer previewCheck(const PreviewSettings& settings, std::string_view body) {
  try {
    const Request request = readRequest(body, settings.today);
    sys::MemoryLoan loan(settings.drawingMemory);
    borrow(loan, readingBytes(request));
    const Outcome outcome = evaluate(settings, request);
    const Verdict verdict = judge(outcome.diagnostics, request.acceptance);
    Json reply{{"kind", outcome.kind},
               {"shown", outcome.frame.has_value() && !unshowable(outcome)},
               {"events", outcome.events},
               {"diagnostics", toJson(verdict.reported)},
               {"accepted", toJson(verdict.accepted)},
               {"fonts", fontsJson(settings, outcome)}};
    return PreviewAnswer{PreviewOutcome::answered, "application/json", sys::jsonText(reply)};
  } catch (const Refusal& r) {
    return refusalAnswer(r);
  }
}

} // namespace simulator

namespace simulator {

namespace {

// The square a comparison finds where pictures differ most, in points: about
// a line of small text, so the view named there is the one that differs.
constexpr double densestSquarePoints = 12;

Json boxJson(const comparison::PixelBox& b) {
  return Json{{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}};
}

// The pixels a point is drawn at to match a golden of `width` pixels, when
// one of the scales the tool draws at does.
std::optional<double> scaleOfGolden(std::string_view png, double pointsWide) {
  const auto size = ui::pngSize(png);
  if (!size || !(pointsWide > 0)) return std::nullopt;
  for (double scale : {1.0, 2.0, 3.0}) {
    if (std::abs(static_cast<double>(size->width) - std::ceil(pointsWide * scale)) <= 1) return scale;
  }
  return std::nullopt;
}

} // namespace

PreviewAnswer previewCompare(const PreviewSettings& settings, std::string_view body) {
  try {
    const CompareRequest compare = readCompareRequest(body, settings.today);
    const Request& request = compare.frame;
    sys::MemoryLoan loan(settings.drawingMemory);
    borrow(loan, readingBytes(request));
    const Outcome outcome = evaluate(settings, request);
    if (!outcome.frame || hasErrors(outcome.diagnostics))
      return diagnosticsAnswer(PreviewOutcome::cannotShow, outcome.diagnostics);
    const Shown& frame = *outcome.frame;
    const PictureInfo* picture = request.settings.named;
    std::shared_ptr<const Stage> bare;
    for (const auto& [p, stage] : frame.stages) {
      if (p == picture) bare = stage;
    }
    if (!bare) {
      throw Refusal{PreviewOutcome::notShown, code("render.notShown"),
                    std::string(picture->title) + " is not shown at " + describeDate(frame.at), "/presentation"};
    }
    // Laid over as it is shown, its model marks too unless asked without
    // them, as a screenshot is best compared.
    if (request.marks) bare = std::make_shared<const Stage>(withModelMarks(*bare, outcome.stage));
    std::optional<Stage> context;
    if (request.context) context.emplace(contextStage(*picture, bare, outcome.stage));
    const Stage& ours = context ? *context : *bare;
    // The names `render` writes, and so the ones a folder of goldens holds.
    const std::string name = std::string(picture->slug) + (context ? "-in-context" : "") + ".png";

    std::string theirs = compare.overlay;
    double scale = request.settings.device.scale;
    if (theirs.empty()) {
      std::optional<std::string> golden = settings.golden ? settings.golden(name) : std::nullopt;
      if (!golden) {
        throw Refusal{PreviewOutcome::cannotShow, code("compare.missing"),
                      settings.golden
                          ? "there is no golden picture " + name + " in the folder serve --compare was given"
                          : std::string("the preview was given no folder of golden pictures (serve "
                                        "--compare DIR)"),
                      "/golden"};
      }
      theirs = std::move(*golden);
      // A golden is drawn at a scale of its own: the one its width says.
      scale = scaleOfGolden(theirs, ours.size.width).value_or(scale);
    }
    // Ours drawn and decoded, theirs decoded and laid over it, and the diff.
    const auto theirSize = ui::pngSize(theirs);
    const std::size_t theirPixels = theirSize && theirSize->width * theirSize->height <= ui::maxPicturePixels
                                        ? static_cast<std::size_t>(theirSize->width * theirSize->height) * 4
                                        : 0;
    borrow(loan, drawingBytes(ours, ui::ImageFormat::png, scale) + 3 * ui::pixelBytes(ours.size, scale) + theirPixels);
    const std::string png = drawPicture(ours, ui::ImageFormat::png, scale);
    const comparison::ImageTolerance tolerance;
    const comparison::ImageComparison result =
        comparison::compareOverlaid(png, theirs, compare.dx, compare.dy, tolerance, true,
                                    static_cast<int>(std::lround(densestSquarePoints * scale)));
    if (result.outcome == comparison::ImageComparison::Outcome::actualUnreadable) {
      throw Refusal{PreviewOutcome::cannotShow, code("compare.unreadable"),
                    "the picture to compare with cannot be read: " + result.problem,
                    compare.overlay.empty() ? "/golden" : "/overlay"};
    }
    const auto failure = comparison::failureOf(name, result, tolerance);
    Json most = nullptr;
    if (result.densest) {
      const comparison::PixelBox& b = *result.densest;
      const ui::Rect region{{b.x / scale, b.y / scale}, {b.width / scale, b.height / scale}};
      const std::optional<std::string> what = viewAt(ours, region);
      most = Json{{"box", boxJson(b)},
                  {"frame", {region.origin.x, region.origin.y, region.size.width, region.size.height}},
                  {"what", what ? Json(*what) : Json(nullptr)}};
    }
    std::string message = failure ? failure->message : name + ": holds within the tolerance";
    if (most.is_object() && most.at("what").is_string())
      message += "; they differ most at " + most.at("what").get<std::string>();
    Json reply{{"picture", picture->slug},
               {"name", name},
               {"against", compare.overlay.empty() ? "golden" : "overlay"},
               {"scale", scale},
               {"size", {result.expectedWidth, result.expectedHeight}},
               {"theirs", {result.actualWidth, result.actualHeight}},
               {"offset", {compare.dx, compare.dy}},
               {"outcome", comparison::name(result.outcome)},
               {"holds", result.holds()},
               {"worstChannel", result.worstChannel},
               {"differingPixels", result.differingPixels},
               {"differingPercent", result.differingPercent},
               {"changed", result.changed ? boxJson(*result.changed) : Json(nullptr)},
               {"most", most},
               {"message", message},
               {"tolerance",
                {{"channel", tolerance.channel},
                 {"maxDifferingPercent", tolerance.maxDifferingPercent},
                 {"noise", tolerance.noise}}},
               // The golden itself, for the page to lay over ours as it lays a screenshot.
               {"golden",
                compare.overlay.empty() ? Json("data:image/png;base64," + sys::base64Encode(theirs)) : Json(nullptr)},
               {"diff", result.diffPng.empty() ? Json(nullptr)
                                               : Json("data:image/png;base64," + sys::base64Encode(result.diffPng))}};
    return PreviewAnswer{PreviewOutcome::answered, "application/json", sys::jsonText(reply)};
  } catch (const Refusal& r) {
    return refusalAnswer(r);
  }
}

} // namespace simulator
