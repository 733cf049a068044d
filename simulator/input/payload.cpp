#include "simulator/input/payload.hpp"

#include "platform/system/json_coder.hpp"
#include "platform/system/names.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/unknown_keys.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <compare>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace simulator {

using platform::system::Date;
using platform::system::Named;

namespace {

constexpr Named<PushEvent> eventNames[] = {
    {PushEvent::start, "start"}, {PushEvent::update, "update"}, {PushEvent::end, "end"}};

const char* epochName(Epoch epoch) {
  return epoch == Epoch::unixSeconds ? "UNIX seconds" : "seconds since 2001-01-01T00:00:00Z";
}

Date dateIn(double value, Epoch epoch) { return epoch == Epoch::unixSeconds ? Date::fromUnix(value) : Date(value); }

class Reader {
public:
  Reader(const Json& aps, const PayloadContext& context) : aps_(aps), context_(context) {}

  PayloadReading read() {
    PayloadReading out;
    if (!aps_.is_object()) {
      add(code("payload.typeMismatch"), {"aps"},
          "\"aps\" must be a dictionary, but it is " + platform::system::typeDescription(aps_));
      out.diagnostics = std::move(diagnostics_);
      return out;
    }
    // Each key is read as its entry in the table says, so the reading and
    // the schema made from the same table agree on every type; the value
    // goes where the row says it is kept.
    PushPayload p;
    for (const ApsKey& key : apsKeys()) {
      using T = ApsKey::Type;
      const std::string name(key.name);
      const Json* v = find(name);
      switch (key.type) {
      case T::event: store(p, key, readEvent()); break;
      case T::unixDate: store(p, key, readDate(name.c_str())); break;
      // Its type is the widget decoder's to judge, with its own message.
      case T::contentState: store(p, key, v ? std::optional<Json>(*v) : std::nullopt); break;
      case T::object:
        if (v && !v->is_object()) mismatch(name, "a dictionary", *v);
        store(p, key, v && v->is_object() ? std::optional<Json>(*v) : std::nullopt);
        break;
      case T::number: store(p, key, readNumber(name)); break;
      case T::string:
        if (v && !v->is_string()) mismatch(name, "a string", *v);
        store(p, key, v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt);
        break;
      case T::alert: store(p, key, readAlert()); break;
      case T::attributesType: store(p, key, readAttributesType(name)); break;
      }
    }
    p.unknownEvent = unknownEvent_;
    checkEvent(p);
    checkNulls();
    checkTimestamp(p);
    checkOutsideAlert();
    checkDatesBeyondLife(p);
    checkUnknownKeys();
    out.payload = std::move(p);
    out.diagnostics = std::move(diagnostics_);
    return out;
  }

private:
  template <class T> static void store(PushPayload& p, const ApsKey& key, std::optional<T> value) {
    p.*std::get<std::optional<T> PushPayload::*>(key.member) = std::move(value);
  }

  std::optional<double> readNumber(const std::string& name) {
    const Json* v = find(name);
    if (!v) return std::nullopt;
    if (v->is_boolean()) {
      // The platform's JSON reader makes a number of a boolean.
      add(code("payload.booleanAsNumber"), {"aps", name},
          "\"" + name + "\" is " + v->dump() + ", which the device reads as the number " +
              (v->get<bool>() ? "1" : "0") + "; send the number");
      return v->get<bool>() ? 1 : 0;
    }
    if (!v->is_number()) {
      mismatch(name, "a number", *v);
      return std::nullopt;
    }
    return v->get<double>();
  }

  std::optional<std::string> readAttributesType(const std::string& name) {
    const Json* v = find(name);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
      mismatch(name, "a string", *v);
      return std::nullopt;
    }
    const std::string type = v->get<std::string>();
    if (type != context_.attributesType) {
      add(code("payload.attributesType"), {"aps", name},
          "\"" + name + "\" is " + quoteText(type) + ", but this widget serves \"" + context_.attributesType +
              "\": the device starts no activity for it",
          {{"expected", context_.attributesType}, {"found", type}});
    }
    return type;
  }

  // The device reads a null value as no value: every reading goes by this.
  const Json* find(std::string_view key) const {
    const Json* v = raw(key);
    return v && !v->is_null() ? v : nullptr;
  }

  const Json* raw(std::string_view key) const {
    const auto it = aps_.find(std::string(key));
    return it == aps_.end() ? nullptr : &*it;
  }

  void add(Code code, std::vector<std::string> keys, std::string message, Json figures = Json::object()) {
    diagnostics_.push_back(Diagnostic{code, keyPath(keys), std::nullopt, std::move(message), std::move(figures)});
  }

  void mismatch(const std::string& key, const std::string& expected, const Json& value) {
    add(code("payload.typeMismatch"), {"aps", key},
        "\"" + key + "\" must be " + expected + ", but it is " + platform::system::typeDescription(value));
  }

  std::optional<PushEvent> readEvent() {
    const Json* v = find("event");
    if (!v) return std::nullopt;
    if (!v->is_string()) {
      mismatch("event", "\"start\", \"update\" or \"end\"", *v);
      return std::nullopt;
    }
    const auto event = pushEventNamed(v->get<std::string>());
    if (!event) {
      const std::string sent = v->get<std::string>();
      const std::optional<std::string> near = nearestEvent(sent);
      add(code("payload.unknownEvent"), {"aps", "event"},
          "\"event\" is " + quoteText(sent) + "; the device knows only \"start\", \"update\" and \"end\"" +
              (near ? "; the nearest is \"" + *near + "\"" : ""),
          near ? Json{{"event", sent}, {"suggestion", *near}} : Json{{"event", sent}});
      unknownEvent_ = sent;
    }
    return event;
  }

  std::optional<Date> readDate(const char* key) {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_string()) {
      diagnostics_.push_back(dateAsString({"aps", key}, v->get<std::string>(), Epoch::unixSeconds));
      return std::nullopt;
    }
    if (!v->is_number()) {
      mismatch(key, "a number of UNIX seconds", *v);
      return std::nullopt;
    }
    const double seconds = v->get<double>();
    if (auto mistake = epochMistake({"aps", key}, seconds, Epoch::unixSeconds, context_.now)) {
      diagnostics_.push_back(std::move(*mistake));
    }
    return Date::fromUnix(seconds);
  }

  // A Live Activity's alert is shown only as a dictionary with a title and
  // a body; anything else lights no screen, but the push still applies.
  std::optional<Json> readAlert() {
    const Json* v = find("alert");
    if (!v) return std::nullopt;
    if (!v->is_object()) {
      add(code("payload.alertNotShown"), {"aps", "alert"},
          "\"alert\" is " + platform::system::typeDescription(*v) +
              "; a Live Activity's alert is a dictionary with \"title\" and \"body\", so the device shows none",
          {{"found", platform::system::typeDescription(*v)}});
      return std::nullopt;
    }
    std::vector<std::string> lacking;
    for (const char* key : {"title", "body"}) {
      const auto it = v->find(key);
      if (it == v->end() || it->is_null()) lacking.emplace_back(key);
    }
    if (!lacking.empty()) {
      add(code("payload.alertNotShown"), {"aps", "alert"},
          "\"alert\" has no \"" + lacking.front() + "\"" + (lacking.size() > 1 ? " and no \"body\"" : "") +
              ": the device shows an alert only with a title and a body, so it shows none",
          {{"lacking", lacking}});
    }
    for (const char* key : {"title", "body", "sound"}) {
      const auto it = v->find(key);
      // A localised form is a dictionary ("loc-key", "loc-args"); sound may be one too.
      if (it != v->end() && !it->is_string() && !it->is_object()) {
        add(code("payload.typeMismatch"), {"aps", "alert", key},
            "\"alert\"'s \"" + std::string(key) + "\" must be a string or a localised dictionary, but it is " +
                platform::system::typeDescription(*it));
      }
    }
    if (!lacking.empty()) return std::nullopt;
    return *v;
  }

  void checkEvent(const PushPayload& p) {
    for (const ApsKey& k : apsKeys()) {
      for (const ApsKey::Requirement& r : k.requiredFor) {
        if (!r.event && !find(k.name)) missing(k.name, r.why);
      }
    }
    if (!p.event) return;
    for (const ApsKey& k : apsKeys()) {
      for (const ApsKey::Requirement& r : k.requiredFor) {
        if (r.event == p.event && !find(k.name)) missing(k.name, r.why);
      }
    }
    for (const ApsKey& k : apsKeys()) {
      const bool applies =
          k.appliesTo.empty() || std::find(k.appliesTo.begin(), k.appliesTo.end(), *p.event) != k.appliesTo.end();
      if (applies || !find(k.name)) continue;
      add(code("payload.notForEvent"), {"aps", std::string(k.name)},
          "\"" + std::string(k.name) + "\" has no effect on an \"" + std::string(name(*p.event)) + "\" push; " +
              std::string(k.elsewhere),
          {{"event", name(*p.event)}});
    }
    // A system with no Live Activities at all is said once, elsewhere
    // (lifecycle's noLiveActivities); what it would lack besides is moot.
    if (context_.systemVersion < rules::liveActivitiesSince) return;
    if (*p.event == PushEvent::start && context_.systemVersion >= rules::pushToStartSince &&
        context_.systemVersion < rules::pushChannelSince) {
      for (const char* key : {"input-push-token", "input-push-channel"}) {
        if (!find(key)) continue;
        const bool channel = std::string_view(key) == "input-push-channel";
        // Before 18.0 a start by push hands the app its activity's token as
        // the system wakes it, asked for or not (rule version.pushChannel).
        add(channel ? code("payload.unsupportedKey") : code("payload.unsupportedKey").otherwise(), {"aps", key},
            "\"" + std::string(key) + "\" is read from system " + rules::pushChannelSince.string() + "; system " +
                context_.systemVersion.string() +
                (channel ? " does not start an activity whose start names a channel"
                         : " ignores it, and gives the app the new activity's push token as it wakes it anyway"),
            {{"systemVersion", context_.systemVersion.string()}, {"since", rules::pushChannelSince.string()}});
      }
    }
    if (*p.event == PushEvent::start && context_.systemVersion < rules::pushToStartSince) {
      add(code("payload.unsupportedEvent"), {"aps", "event"},
          "a \"start\" push needs system " + rules::pushToStartSince.string() + " or later; system " +
              context_.systemVersion.string() + " ignores it",
          {{"systemVersion", context_.systemVersion.string()}});
    }
  }

  void missing(std::string_view key, std::string_view why) {
    reportedMissing_.emplace_back(key);
    std::string message = "\"" + std::string(key) +
                          (raw(key) ? "\" is null, which reads as missing: " : "\" is missing: ") + std::string(why);
    if (key == "attributes-type") message += ", \"" + context_.attributesType + "\"";
    add(code("payload.missingKey"), {"aps", std::string(key)}, message);
  }

  // A null where a key is not required reads as the key left out: what the
  // sender most likely meant, but worth saying, since the key was written.
  void checkNulls() {
    for (const ApsKey& k : apsKeys()) {
      const Json* v = raw(k.name);
      if (!v || !v->is_null()) continue;
      if (std::find(reportedMissing_.begin(), reportedMissing_.end(), k.name) != reportedMissing_.end()) continue;
      add(code("payload.nullValue"), {"aps", std::string(k.name)},
          "\"" + std::string(k.name) + "\" is null, which the device reads as absent; leave the key out");
    }
  }

  void checkTimestamp(const PushPayload& p) {
    if (!p.timestamp) return;
    const double seconds = p.timestamp->timeIntervalSince1970();
    const bool epochReported = std::any_of(diagnostics_.begin(), diagnostics_.end(), [](const Diagnostic& d) {
      return d.code == code("payload.epoch") && d.path == std::optional<std::string>("/aps/timestamp");
    });
    if (epochReported) return;
    if (seconds < 0) {
      add(code("payload.timestamp"), {"aps", "timestamp"},
          "\"timestamp\" is negative (" + number(seconds) +
              "): the device applies a push only when it is newer than the last one, so after any push with a true "
              "timestamp this one is ignored",
          {{"timestamp", seconds}});
    } else if (p.timestamp->timeIntervalSince(context_.now) > rules::timestampLead) {
      add(code("payload.timestamp"), {"aps", "timestamp"},
          "\"timestamp\" is " + describeDate(*p.timestamp, Epoch::unixSeconds) + ", " +
              describeDuration(p.timestamp->timeIntervalSince(context_.now)) + " after the push is received (" +
              describeDate(context_.now) + "), more than " + describeDuration(rules::timestampLead) +
              " ahead (a server writing its local wall clock as UTC?): the device drops such a push, and had it "
              "applied it, every later push with a true timestamp would be ignored as older",
          {{"timestamp", seconds}, {"ahead", p.timestamp->timeIntervalSince(context_.now)}});
    }
  }

  // The alert's own keys, which a notification's aps holds directly and a
  // Live Activity push holds only inside "alert".
  static constexpr std::array<const char*, 3> alertKeys{"sound", "title", "body"};

  void checkOutsideAlert() {
    for (const char* key : alertKeys) {
      if (!find(key)) continue;
      add(code("payload.outsideAlert"), {"aps", key},
          "\"" + std::string(key) + "\" is in \"aps\", but a Live Activity push reads it only inside \"alert\", so " +
              (std::string(key) == "sound" ? "the alert is silent" : "the alert lacks it") + " (did you mean \"alert." +
              key + "\"?)",
          {{"key", key}, {"belongsIn", "alert"}, {"suggestion", "alert." + std::string(key)}});
    }
  }

  // A date no sender means: a stale date past any activity's life from the
  // push's arrival, which takes the stale mark away.
  void checkDatesBeyondLife(const PushPayload& p) {
    const auto reportedAt = [&](const char* key) {
      return std::any_of(diagnostics_.begin(), diagnostics_.end(), [&](const Diagnostic& d) {
        return d.path == std::optional<std::string>("/aps/" + std::string(key));
      });
    };
    if (p.staleDate && !reportedAt("stale-date") &&
        !(p.staleDate->timeIntervalSince(context_.now) <= rules::dateBeyondLife)) {
      add(code("payload.dateBeyondLife"), {"aps", "stale-date"},
          "\"stale-date\" is " + describeDate(*p.staleDate, Epoch::unixSeconds) + ", later after the push arrives (" +
              describeDate(context_.now) + ") than any activity lives (" + describeDuration(rules::dateBeyondLife) +
              "): it never marks the content stale, and it takes away any stale mark set before; no offer means "
              "such a date",
          {{"staleDate", p.staleDate->timeIntervalSince1970()}, {"limit", rules::dateBeyondLife}});
    }
  }

  void checkUnknownKeys() {
    std::vector<std::string> known;
    for (const ApsKey& k : apsKeys())
      known.emplace_back(k.name);
    // Said as keys in the wrong dictionary, not as keys nobody reads.
    known.insert(known.end(), alertKeys.begin(), alertKeys.end());
    const Diagnostics found = unknownKeys(aps_, known, {"aps"},
                                          {code("payload.unknownKey"), code("payload.unknownKey").otherwise(),
                                           "is not a key the device reads in a Live Activity push; it is ignored"});
    diagnostics_.insert(diagnostics_.end(), found.begin(), found.end());
  }

  // The event the device knows that one it does not is most likely meant
  // for: the same letters in another case ("Update"), or one a letter off.
  static std::optional<std::string> nearestEvent(const std::string& sent) {
    std::vector<std::string> known;
    for (PushEvent e : {PushEvent::start, PushEvent::update, PushEvent::end})
      known.emplace_back(name(e));
    std::string lowered = sent;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(known.begin(), known.end(), lowered) != known.end()) return lowered;
    return closest(sent, known);
  }

  const Json& aps_;
  const PayloadContext& context_;
  Diagnostics diagnostics_;
  std::vector<std::string_view> reportedMissing_;
  std::optional<std::string> unknownEvent_;
};

} // namespace

std::string_view name(PushEvent event) { return nameIn(eventNames, event); }
std::optional<PushEvent> pushEventNamed(std::string_view text) { return valueIn(eventNames, text); }

const std::vector<ApsKey>& apsKeys() {
  using T = ApsKey::Type;
  using E = PushEvent;
  constexpr std::string_view startOnly = "it applies to \"start\" only";
  // Texts that quote a rule hold it as the rules spell it.
  static const std::string eventText =
      "What the push does: \"start\" (from " + rules::pushToStartSince.string() + "), \"update\" or \"end\".";
  static const std::string dismissalText = "For \"end\": when the ended activity leaves the lock screen, in UNIX "
                                           "seconds. Without it the device keeps it up to " +
                                           describeDuration(rules::endedLinger) + ".";
  static const std::string staleText = "When the content goes out of date, in UNIX seconds (from " +
                                       rules::staleMarkSince.string() +
                                       "). An update without one clears the previous one.";
  static const std::string channelText = "For \"start\": the broadcast channel the new activity listens to (from " +
                                         rules::pushChannelSince.string() +
                                         "; an older system does not start the activity).";
  static const std::string tokenText = "For \"start\": 1 asks the device for the new activity's push token; from " +
                                       rules::pushChannelSince.string() +
                                       " a start without it gets none (before, the token comes unasked).";
  static const std::string typeText =
      "For \"start\": the attributes type to start (from " + rules::pushToStartSince.string() + ").";
  using P = PushPayload;
  static const std::vector<ApsKey> keys{
      {.name = "event",
       .type = T::event,
       .description = eventText,
       .member = &P::event,
       .requiredFor = {{std::nullopt, "a push must say whether it starts, updates or ends the activity"}}},
      {.name = "timestamp",
       .type = T::unixDate,
       .description = "When the server sent the push, in UNIX seconds. The device applies a push only when it is newer "
                      "than the last one applied.",
       .member = &P::timestamp,
       .requiredFor = {{std::nullopt,
                        "the device applies a push only when its timestamp is newer than the last one's"}}},
      {.name = "content-state",
       .type = T::contentState,
       .description = "The new content state, with dates in seconds since 2001-01-01T00:00:00Z. Required for \"start\" "
                      "and \"update\"; an \"end\" without it keeps the last content.",
       .member = &P::contentState,
       .requiredFor = {{E::start, "a start push carries the first content"},
                       {E::update, "an update push carries the new content"}},
       .whenAbsent = "absent (the activity keeps its last content)"},
      {.name = "stale-date", .type = T::unixDate, .description = staleText, .member = &P::staleDate},
      {.name = "dismissal-date",
       .type = T::unixDate,
       .description = dismissalText,
       .member = &P::dismissalDate,
       .appliesTo = {E::end},
       .elsewhere = "it applies to \"end\" only"},
      {.name = "relevance-score",
       .type = T::number,
       .description = "Which of several activities the Dynamic Island prefers.",
       .member = &P::relevanceScore},
      {.name = "alert",
       .type = T::alert,
       .description = "An alert shown with the push: \"title\", \"body\" and \"sound\", the first two strings or "
                      "localised dictionaries; without both, or as text, no alert is shown. Required for \"start\".",
       .member = &P::alert,
       .requiredFor = {{E::start, "a start push must alert the person"}}},
      {.name = "attributes-type",
       .type = T::attributesType,
       .description = typeText,
       .member = &P::attributesType,
       .requiredFor = {{E::start, "it names the attributes type to start"}},
       .appliesTo = {E::start},
       .elsewhere = startOnly},
      {.name = "attributes",
       .type = T::object,
       .description = "For \"start\": the activity's attributes (an empty dictionary for this offer).",
       .member = &P::attributes,
       .requiredFor = {{E::start, "a start push carries the activity's attributes"}},
       .appliesTo = {E::start},
       .elsewhere = "attributes are fixed when the activity starts"},
      {.name = "input-push-token",
       .type = T::number,
       .description = tokenText,
       .member = &P::inputPushToken,
       .appliesTo = {E::start},
       .elsewhere = startOnly,
       .whenOne = "(the app receives the new activity's push token)"},
      {.name = "input-push-channel", .type = T::string, .description = channelText, .member = &P::inputPushChannel},
  };
  return keys;
}

Json toJson(const PushPayload& p) {
  Json out = Json::object();
  for (const ApsKey& key : apsKeys()) {
    out[std::string(key.name)] = std::visit(
        [&](auto member) -> Json {
          const auto& value = p.*member;
          if (!value) return nullptr;
          using V = std::decay_t<decltype(*value)>;
          if constexpr (std::is_same_v<V, PushEvent>) {
            return name(*value);
          } else if constexpr (std::is_same_v<V, Date>) {
            return value->timeIntervalSince1970();
          } else {
            return *value;
          }
        },
        key.member);
  }
  return out;
}

PayloadReading readPushPayload(const Json& aps, const PayloadContext& context) { return Reader(aps, context).read(); }

std::size_t compactSize(const Json& document) { return platform::system::jsonText(document).size(); }

namespace {
constexpr platform::system::Named<SentAs> sentAsNames[] = {{SentAs::written, "written"}, {SentAs::compact, "compact"}};
} // namespace

std::string_view name(SentAs sentAs) { return platform::system::nameIn(sentAsNames, sentAs); }
std::optional<SentAs> sentAsNamed(std::string_view name) { return platform::system::valueIn(sentAsNames, name); }

std::size_t bytesSent(const PushSize& size, SentAs sentAs) {
  return sentAs == SentAs::written && size.written ? *size.written : size.compact;
}

Diagnostics readPushEnvelope(const Json& document, const PushSize& size, SentAs sentAs) {
  Diagnostics out;
  if (!document.is_object()) return out;
  const std::size_t sent = bytesSent(size, sentAs);
  const std::string limit = groupedCount(rules::activityDataLimit);
  const Json figures{{"bytes", sent},
                     {"writtenBytes", size.written ? Json(*size.written) : Json(nullptr)},
                     {"compactBytes", size.compact},
                     {"limit", rules::activityDataLimit}};
  const std::string counts =
      size.written && *size.written != size.compact
          ? groupedCount(*size.written) + " bytes as written (" + groupedCount(size.compact) + " compact)"
          : groupedCount(size.compact) + " bytes";
  if (overPushLimit(size.compact)) {
    out.push_back(Diagnostic{code("payload.tooLarge"), std::nullopt, std::nullopt,
                             "the push payload is " + counts + ", over the push service's limit of " + limit +
                                 " bytes even compact: the service refuses it, so the device never receives it",
                             figures});
  } else if (overPushLimit(sent)) {
    out.push_back(Diagnostic{code("payload.compactSize"), std::nullopt, std::nullopt,
                             "the push payload is " + groupedCount(sent) +
                                 " bytes as written, over the push service's limit of " + limit +
                                 " bytes: the service refuses these bytes; compact, your server could send " +
                                 groupedCount(size.compact) + " (a server that re-encodes the file: --sent-as compact)",
                             figures});
  }
  std::vector<std::string> known;
  for (const ApsKey& k : apsKeys())
    known.emplace_back(k.name);
  for (const auto& [key, value] : document.items()) {
    if (key == "aps") continue;
    // Other keys beside aps are the app's own data, which the activity never reads.
    const bool exact = std::find(known.begin(), known.end(), key) != known.end();
    const auto near = exact ? std::optional(key) : closest(key, known);
    if (!near) continue;
    out.push_back(Diagnostic{code("payload.outsideAps"),
                             keyPath({key}),
                             std::nullopt,
                             quoteText(key) + " is beside \"aps\", but the device reads " +
                                 (exact ? "it" : "\"" + *near + "\"") +
                                 " only inside \"aps\": beside it, it is ignored",
                             {{"key", key}, {"belongsIn", "aps"}, {"suggestion", *near}}});
  }
  return out;
}

std::optional<Diagnostic> epochMistake(const std::vector<std::string>& keys, double value, Epoch expected, Date now) {
  const Date asWritten = dateIn(value, expected);
  if (!(std::fabs(asWritten.timeIntervalSince(now)) >= rules::epochWindow)) return std::nullopt;
  struct Reading {
    const char* what;
    Date date;
  };
  const Reading readings[] = {
      expected == Epoch::unixSeconds ? Reading{"seconds since 2001-01-01", Date(value)}
                                     : Reading{"UNIX seconds", Date::fromUnix(value)},
      Reading{"UNIX milliseconds", Date::fromUnix(value / 1000)},
      // An encoder set to milliseconds over the platform's own epoch.
      Reading{"milliseconds since 2001-01-01", Date(value / 1000)},
  };
  for (const Reading& r : readings) {
    if (std::fabs(r.date.timeIntervalSince(now)) < rules::epochWindow) {
      const std::string& key = keys.back();
      // What a push's timestamp so far off does: one long past is older than
      // any push applied, one far ahead is dropped or, applied, outdates all.
      std::string consequence;
      if (key == "timestamp" && expected == Epoch::unixSeconds) {
        consequence = asWritten < now ? ": the device takes the push for an old one and ignores it once any push "
                                        "has applied"
                                      : ": the device drops the push, and had it applied it, every later push would "
                                        "be ignored as older";
      }
      return Diagnostic{code("payload.epoch"),
                        keyPath(keys),
                        std::nullopt,
                        "\"" + key + "\" is " + describeDate(asWritten, expected) + ", which only makes sense as " +
                            r.what + " (" + describeDate(r.date) + "); " +
                            (expected == Epoch::unixSeconds ? "payload dates are UNIX seconds"
                                                            : "dates are seconds since 2001-01-01T00:00:00Z") +
                            consequence,
                        {{"value", value}, {"expected", epochName(expected)}, {"readAs", r.what}}};
    }
  }
  return std::nullopt;
}

Diagnostic dateAsString(const std::vector<std::string>& keys, const std::string& text, Epoch expected) {
  std::string message = "\"" + keys.back() + "\" must be a number of " + epochName(expected) + ", but it is a string";
  Json figures = {{"found", text}, {"expected", epochName(expected)}};
  if (auto date = Date::parseISO8601(text)) {
    const double instead =
        expected == Epoch::unixSeconds ? date->timeIntervalSince1970() : date->timeIntervalSinceReferenceDate();
    message += "; for " + describeDate(*date) + " send " + number(instead);
    figures["send"] = instead;
  }
  return Diagnostic{code("payload.typeMismatch"), keyPath(keys), std::nullopt, message, figures};
}

} // namespace simulator
