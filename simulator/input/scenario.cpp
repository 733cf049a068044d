#include "simulator/input/scenario.hpp"

#include "platform/system/base64.hpp"
#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/json_positions.hpp"
#include "platform/system/url.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/activity_input.hpp"
#include "simulator/input/duplicate_keys.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/input/unknown_keys.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <compare>
#include <utility>

namespace simulator {

namespace sys = platform::system;
using sys::Date;

namespace {

class ScenarioReader {
public:
  ScenarioReader(Date today, const platform::host::AnyWidget& widget, std::string_view text)
      : today_(today), widget_(widget), text_(text), positions_(sys::JsonPositions::of(text)) {}

  ScenarioReading read(const Json& document) {
    ScenarioReading out;
    if (!document.is_object()) {
      error(code("scenario.typeMismatch"), {},
            "a scenario must be a dictionary, but it is " + sys::typeDescription(document));
      out.diagnostics = std::move(diagnostics_);
      return out;
    }
    std::vector<std::string> known;
    for (const ScenarioKey& k : scenarioKeys()) {
      if (k.place == ScenarioKey::Place::top) known.emplace_back(k.name);
    }
    const Diagnostics unknown =
        unknownKeys(document, known, {},
                    {code("scenario.unknownKey"), code("scenario.unknownKey"), "is not a scenario key; it is ignored"});
    diagnostics_.insert(diagnostics_.end(), unknown.begin(), unknown.end());
    Scenario scenario{std::nullopt, event::LocalStart{}, {}};
    // The settings a scenario gives are read as every way in reads them.
    const auto setting = [&](const char* key, auto reading) {
      using T = decltype(reading(std::string()));
      const auto it = document.find(key);
      if (it == document.end()) return std::optional<T>();
      if (!it->is_string()) {
        error(code("scenario.typeMismatch"), {key},
              "\"" + std::string(key) + "\" must be a string, but it is " + sys::typeDescription(*it));
        return std::optional<T>();
      }
      try {
        return std::optional<T>(reading(it->get<std::string>()));
      } catch (const SettingError& e) {
        error(code("scenario.typeMismatch"), {key}, "\"" + std::string(key) + "\": " + e.message);
        return std::optional<T>();
      }
    };
    scenario.systemVersion = setting("systemVersion", [](const std::string& t) { return readSystemVersion(t); });
    version_ = scenario.systemVersion.value_or(sys::SystemVersion::defaultVersion);
    scenario.layoutDirection = setting("layoutDirection", [](const std::string& t) { return readLayoutDirection(t); });
    scenario.languages = setting("languages", [](const std::string& t) { return readLanguages(t); });
    const auto start = document.find("start");
    if (start == document.end()) {
      error(code("scenario.missingKey"), {"start"}, "\"start\" is missing: a scenario says how the activity starts");
    } else if (auto e = readStart(*start)) {
      scenario.start = std::move(*e);
    }
    if (const auto pushes = document.find("pushes"); pushes != document.end()) {
      if (!pushes->is_array()) {
        error(code("scenario.typeMismatch"), {"pushes"},
              "\"pushes\" must be a list, but it is " + sys::typeDescription(*pushes));
      } else {
        for (std::size_t i = 0; i < pushes->size(); ++i) {
          if (auto push = readPush((*pushes)[i], {"pushes", std::to_string(i)}, i))
            scenario.pushes.push_back(std::move(*push));
        }
      }
    }
    // Applied in order of arrival; pushes that arrive together keep their order.
    std::stable_sort(scenario.pushes.begin(), scenario.pushes.end(),
                     [](const event::Push& a, const event::Push& b) { return a.receivedAt < b.receivedAt; });
    // Everything else can be reported around a faulty push; without a start there is no activity.
    if (start != document.end() && !startFailed_) out.scenario = std::move(scenario);
    out.diagnostics = std::move(diagnostics_);
    return out;
  }

  PushReading readOne(const Json& entry, const std::vector<std::string>& at, std::optional<std::size_t> index,
                      sys::OperatingSystemVersion version) {
    version_ = version;
    PushReading out;
    out.push = readPush(entry, at, index, &out.payload);
    out.diagnostics = std::move(diagnostics_);
    return out;
  }

private:
  void error(Code code, const std::vector<std::string>& keys, std::string message) {
    diagnostics_.push_back(Diagnostic{code, keyPath(keys), std::nullopt, std::move(message), {}});
  }

  // Messages name the event the instant belongs to ("/pushes/2: ..."): a
  // plain error line shows no key path.
  std::optional<Date> readInstant(const Json& object, const char* key, std::vector<std::string> at) {
    const std::string owner = keyPath(at) + ": ";
    at.emplace_back(key);
    const auto it = object.find(key);
    if (it == object.end()) {
      error(code("scenario.missingKey"), at, owner + "\"" + std::string(key) + "\" is missing: when it happens");
      return std::nullopt;
    }
    std::string text;
    if (it->is_string()) {
      text = it->get<std::string>();
    } else if (it->is_number()) {
      text = number(it->get<double>());
    } else {
      error(code("scenario.typeMismatch"), at,
            owner + "\"" + std::string(key) + "\" must be an instant, but it is " + sys::typeDescription(*it));
      return std::nullopt;
    }
    const InstantReading reading = parseInstant(text, today_);
    if (!reading.date)
      error(code("scenario.invalidInstant"), at, owner + "\"" + std::string(key) + "\": " + reading.error);
    return reading.date;
  }

  // A content state, decoded as the device decodes it when it arrives.
  Content decode(const Json& state, std::vector<std::string> at, Date when) {
    return Content{state, readContentState(widget_, state, at, when, diagnostics_)};
  }

  // `decoded`, when given, gets the payload as read from the push's body.
  std::optional<event::Push> readPush(const Json& entry, const std::vector<std::string>& at,
                                      std::optional<std::size_t> index, Json* decoded = nullptr) {
    const std::string label = keyPath(at);
    if (!entry.is_object()) {
      error(code("scenario.typeMismatch"), at, label + " must be a dictionary with \"receivedAt\" and \"payload\"");
      return std::nullopt;
    }
    const auto receivedAt = readInstant(entry, "receivedAt", at);
    std::vector<std::string> payloadAt = at;
    payloadAt.emplace_back("payload");
    // The body as the server sent it, when the entry keeps it, is what the
    // device read: it is read again here, so its keys written twice, its
    // byte order mark and its size are the ones the phone met, and a body
    // that was not JSON at all is refused as it was then.
    Json fromBody;
    sentPayload_.reset();
    const Json* payload = nullptr;
    const auto body = entry.find("body");
    const auto encoded = entry.find("bodyBase64");
    if (body != entry.end() || encoded != entry.end()) {
      const bool text = body != entry.end();
      std::vector<std::string> bodyAt = at;
      bodyAt.emplace_back(text ? "body" : "bodyBase64");
      const Json& written = text ? *body : *encoded;
      std::optional<std::string> bytes;
      if (written.is_string()) {
        bytes =
            text ? std::optional(written.get<std::string>()) : sys::base64Decode(written.get_ref<const std::string&>());
      }
      if (!bytes) {
        error(code("scenario.typeMismatch"), bodyAt,
              label + (text ? "'s \"body\" must be the push's body as a string"
                            : "'s \"bodyBase64\" must be the push's body in base64"));
        return std::nullopt;
      }
      sentPayload_ = std::move(*bytes);
      try {
        fromBody = sys::JSONDecoder().parse(*sentPayload_);
      } catch (const sys::CodingError& e) {
        diagnostics_.push_back(Diagnostic{code("payload.invalidJSON"), keyPath(payloadAt), std::nullopt,
                                          label + ": " + unreadableJSON("the payload", e), unreadableFigures(e)});
        return std::nullopt;
      }
      for (Diagnostic& d : duplicateKeys(*sentPayload_)) {
        d.path = keyPath(payloadAt) + d.path.value_or("");
        diagnostics_.push_back(std::move(d));
      }
      payload = &fromBody;
    } else if (const auto written = entry.find("payload"); written != entry.end()) {
      payload = &*written;
    }
    if (payload != nullptr) {
      if (auto noAps = missingAps(widget_, *payload)) {
        noAps->path = keyPath(payloadAt) + noAps->path.value_or("");
        noAps->message = label + ": " + noAps->message;
        diagnostics_.push_back(std::move(*noAps));
        return std::nullopt;
      }
    }
    if (payload == nullptr || !payload->is_object() || !payload->contains("aps")) {
      error(payload == nullptr ? code("scenario.missingKey") : code("scenario.typeMismatch"), payloadAt,
            label + "'s \"payload\" must be a push payload, {\"aps\": {...}}");
      return std::nullopt;
    }
    if (decoded && payload == &fromBody) *decoded = fromBody;
    if (!receivedAt) return std::nullopt;
    PayloadReading reading =
        readPushPayload(payload->at("aps"), PayloadContext{*receivedAt, version_, widget_.attributesType});
    const PushSize size = sizeOf(*payload, keyPath(payloadAt));
    const Diagnostics envelope = readPushEnvelope(*payload, size);
    reading.diagnostics.insert(reading.diagnostics.begin(), envelope.begin(), envelope.end());
    const std::string prefix = keyPath(payloadAt);
    // An error in the push's own reading (not its size, which the push
    // service judges before the device) makes the device drop it.
    std::optional<std::string> unreadable;
    for (const Diagnostic& d : reading.diagnostics) {
      if (d.severity() == Severity::error && d.code != code("payload.tooLarge") && !unreadable) unreadable = d.message;
    }
    for (Diagnostic& d : reading.diagnostics) {
      d.path = prefix + d.path.value_or("");
      d.message = label + ": " + d.message;
      diagnostics_.push_back(std::move(d));
    }
    if (!reading.payload) return std::nullopt;
    std::optional<Content> content;
    if (reading.payload->contentState) {
      std::vector<std::string> stateAt = payloadAt;
      stateAt.insert(stateAt.end(), {"aps", "content-state"});
      content = decode(*reading.payload->contentState, stateAt, *receivedAt);
    }
    return event::Push{*receivedAt, std::move(*reading.payload),      std::move(content), at,
                       index,       bytesSent(size, SentAs::written), unreadable};
  }

  // A push's size as its server sent it: the bytes a recording kept as they
  // arrived; else its text in the scenario, less the spacing outside strings,
  // the scenario's own layout being no server's (or the compact form's when
  // there is no text).
  PushSize sizeOf(const Json& payload, const std::string& pointer) const {
    if (sentPayload_) return PushSize{sys::jsonSentSize(*sentPayload_), sentPayload_->size()};
    if (const sys::JsonSpan* span = positions_.find(pointer)) {
      const std::string_view written = text_.substr(span->begin, span->end - span->begin);
      return PushSize{sys::jsonSentSize(written), std::nullopt};
    }
    return PushSize{compactSize(payload), std::nullopt};
  }

  std::optional<Event> readStart(const Json& start) {
    startFailed_ = true;
    if (!start.is_object()) {
      error(code("scenario.typeMismatch"), {"start"}, "\"start\" must be a dictionary");
      return std::nullopt;
    }
    if (start.contains("payload") || start.contains("body") || start.contains("bodyBase64")) {
      auto push = readPush(start, {"start"}, std::nullopt);
      if (!push) return std::nullopt;
      startFailed_ = false;
      return Event(std::move(*push));
    }
    const auto at = readInstant(start, "at", {"start"});
    const auto state = start.find("content-state");
    if (state == start.end())
      error(code("scenario.missingKey"), {"start", "content-state"}, "\"content-state\" is missing: the first content");
    std::optional<Date> staleDate;
    if (const auto it = start.find("stale-date"); it != start.end()) {
      if (!it->is_number()) {
        error(code("scenario.typeMismatch"), {"start", "stale-date"},
              "\"stale-date\" must be a number of UNIX seconds");
      } else {
        staleDate = Date::fromUnix(it->get<double>());
        if (at) {
          if (auto mistake = epochMistake({"start", "stale-date"}, it->get<double>(), Epoch::unixSeconds, *at)) {
            diagnostics_.push_back(std::move(*mistake));
          }
        }
      }
    }
    if (!at || state == start.end()) return std::nullopt;
    if (auto tooLarge = contentStateTooLarge(*state, {"start", "content-state"}))
      diagnostics_.push_back(std::move(*tooLarge));
    startFailed_ = false;
    return Event(event::LocalStart{*at, decode(*state, {"start", "content-state"}, *at), staleDate, {"start"}});
  }

  Date today_;
  const platform::host::AnyWidget& widget_;
  std::string_view text_;
  sys::JsonPositions positions_;
  sys::OperatingSystemVersion version_ = sys::SystemVersion::defaultVersion;
  bool startFailed_ = false;
  // The body as a server sent it, when the push came over the wire (or its
  // recording keeps it): the one being read.
  std::optional<std::string> sentPayload_;
  Diagnostics diagnostics_;
};

} // namespace

const std::vector<ScenarioKey>& scenarioKeys() {
  using P = ScenarioKey::Place;
  using T = ScenarioKey::Type;
  static const std::string versionText = "The phone's system version, such as \"17.2\"; " +
                                         sys::SystemVersion::defaultVersion.string() + " when left out.";
  static const std::string startText =
      "How the activity starts: the app starts it ({\"at\", \"content-state\"}) or a push does "
      "({\"receivedAt\", \"payload\"}, " +
      rules::pushToStartSince.string() + " and later).";
  static const std::vector<ScenarioKey> keys{
      {P::top, "systemVersion", T::version, false, versionText},
      {P::top, "layoutDirection", T::layoutDirection, false,
       "The phone's interface direction: \"ltr\", or \"rtl\" for a phone set to Arabic or Hebrew; \"ltr\" when left "
       "out."},
      {P::top, "languages", T::languages, false,
       "The phone's preferred languages, the interface's first, as \"en,th\": from 17.0 a language written in a "
       "script with taller glyphs makes every line taller; English when left out."},
      {P::top, "start", T::start, true, startText},
      {P::top, "pushes", T::pushList, false, "The pushes the server sends, applied in order of arrival."},
      {P::appStart, "at", T::instant, true, "When the app starts the activity."},
      {P::appStart, "content-state", T::contentState, true, "The first content state."},
      {P::appStart, "stale-date", T::unixDate, false, "When the first content goes out of date, in UNIX seconds."},
      {P::pushEntry, "receivedAt", T::instant, true, "When the phone receives the push."},
      {P::pushEntry, "payload", T::payload, false,
       "The push payload, {\"aps\": {...}}; required unless the entry keeps the body it was sent as."},
      {P::pushEntry, "body", T::text, false,
       "The push's body exactly as the server sent it, as push-service --record keeps it: when present, it is what "
       "is read (its keys written twice, its size, a body that is not JSON at all), and \"payload\" is only for "
       "reading the file."},
      {P::pushEntry, "bodyBase64", T::text, false,
       "The same, in base64, for a body that is not UTF-8 text (which no JSON string can hold)."},
      {P::pushEntry, "headers", T::headers, false,
       "The request's headers as the push service received them (apns-push-type, apns-topic, apns-priority, "
       "apns-expiration, apns-id, apns-collapse-id), as recorded by push-service --record; not read."},
  };
  return keys;
}

bool isScenario(const Json& document) {
  return document.is_object() && !document.contains("aps") &&
         (document.contains("start") || document.contains("pushes"));
}

ScenarioReading readScenario(const Json& document, Date today, const platform::host::AnyWidget& widget,
                             std::string_view text) {
  return ScenarioReader(today, widget, text).read(document);
}

PushReading readScenarioPush(const Json& entry, const std::vector<std::string>& at, std::optional<std::size_t> index,
                             sys::OperatingSystemVersion systemVersion, Date today,
                             const platform::host::AnyWidget& widget) {
  return ScenarioReader(today, widget, {}).readOne(entry, at, index, systemVersion);
}

ScenarioReading readScenarioText(std::string_view bytes, Date today, const platform::host::AnyWidget& widget) {
  Json document;
  try {
    if (bytes.size() > rules::scenarioLimit) {
      throw sys::CodingError(sys::CodingError::Kind::dataCorrupted, {},
                             "The given data is over the limit of " + std::to_string(rules::scenarioLimit) + " bytes.");
    }
    sys::JSONDecoder decoder;
    decoder.maxInputBytes = rules::scenarioLimit;
    document = decoder.parse(bytes);
  } catch (const sys::CodingError& e) {
    ScenarioReading failed;
    failed.diagnostics.push_back({code("payload.invalidJSON"), std::nullopt, std::nullopt,
                                  unreadableJSON("the scenario", e), unreadableFigures(e)});
    return failed;
  }
  ScenarioReading reading = readScenario(document, today, widget, bytes);
  Diagnostics diagnostics = duplicateKeys(bytes);
  diagnostics.insert(diagnostics.end(), reading.diagnostics.begin(), reading.diagnostics.end());
  reading.diagnostics = std::move(diagnostics);
  return reading;
}

std::string scenarioHead(std::string_view systemVersion, std::string_view start) {
  return "{\n  \"systemVersion\": " + sys::jsonText(Json(std::string(systemVersion))) +
         ",\n  \"start\": " + std::string(start) + ",\n  \"pushes\": [";
}

std::string scenarioPush(std::string_view entry, bool first) {
  return (first ? "\n    " : ",\n    ") + std::string(entry);
}

std::string_view scenarioClose() { return "\n  ]\n}\n"; }

} // namespace simulator
