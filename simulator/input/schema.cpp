#include "simulator/input/schema.hpp"

#include "platform/system/coded_fields.hpp"
#include "platform/system/url.hpp"
#include "simulator/input/scenario.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace simulator {

namespace sys = platform::system;

namespace {

constexpr const char* draft = "https://json-schema.org/draft/2020-12/schema";
constexpr const char* referenceEpoch =
    "seconds since 2001-01-01T00:00:00Z (the platform's reference date, 978307200 UNIX seconds)";
// A date is a number of seconds: an annotation says since when, so a form
// made from the schema can offer a date and time where the number is.
constexpr const char* epochKeyword = "x-epoch";
constexpr const char* referenceDate = "2001-01-01T00:00:00Z";
constexpr const char* unixEpoch = "1970-01-01T00:00:00Z";

Json ref(const char* def) { return Json{{"$ref", std::string("#/$defs/") + def}}; }

Json described(Json schema, std::string_view description) {
  schema["description"] = std::string(description);
  return schema;
}

Json contentState(const platform::host::AnyWidget& widget) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const sys::CodedField& f : widget.stateShape) {
    switch (f.kind) {
    case sys::CodedField::Kind::date:
      properties[f.key] = {{"type", "number"},
                           {epochKeyword, referenceDate},
                           {"description", std::string("A date, in ") + referenceEpoch + "."}};
      break;
    // Only texts can be left out, so a field the default state leaves out is one.
    case sys::CodedField::Kind::string:
    case sys::CodedField::Kind::absent:
      properties[f.key] = {{"type", f.optional ? Json{"string", "null"} : Json("string")}};
      break;
    }
    if (f.optional) {
      properties[f.key]["description"] = "May be left out or null.";
    } else {
      required.push_back(f.key);
    }
  }
  // Other keys are ignored with a warning, not refused.
  return Json{{"type", "object"},
              {"description", "The " + widget.attributesType + " content state. Dates are " + referenceEpoch +
                                  ", as the platform's coder writes them."},
              {"properties", properties},
              {"required", required}};
}

Json apsValue(const ApsKey& key, const platform::host::AnyWidget& widget) {
  using T = ApsKey::Type;
  switch (key.type) {
  case T::event: {
    Json events = Json::array();
    for (PushEvent e : {PushEvent::start, PushEvent::update, PushEvent::end})
      events.push_back(name(e));
    return Json{{"type", "string"}, {"enum", events}};
  }
  case T::unixDate: return Json{{"type", "number"}, {epochKeyword, unixEpoch}};
  // The platform's JSON reader makes a number of a boolean.
  case T::number: return Json{{"type", Json{"number", "boolean"}}};
  case T::contentState: return ref("contentState");
  case T::object: return Json{{"type", "object"}};
  case T::alert: {
    const Json text = {{"type", Json{"string", "object"}},
                       {"description", "A string, or a localised form {\"loc-key\", \"loc-args\"}."}};
    // Text, or a dictionary without a title and a body, shows no alert, but
    // the push still applies: the reader warns, and the schema lets it be.
    return Json{{"type", Json{"object", "string"}}, {"properties", {{"title", text}, {"body", text}, {"sound", text}}}};
  }
  case T::string: return Json{{"type", "string"}};
  case T::attributesType: return Json{{"const", widget.attributesType}};
  }
  return Json::object();
}

Json aps(const platform::host::AnyWidget& widget) {
  Json properties = Json::object();
  Json required = Json::array();
  Json rules = Json::array();
  for (const ApsKey& k : apsKeys()) {
    const bool alwaysRequired =
        std::any_of(k.requiredFor.begin(), k.requiredFor.end(), [](const ApsKey::Requirement& r) { return !r.event; });
    // Null reads as the key left out: allowed where the key may be left out.
    const Json value =
        alwaysRequired ? apsValue(k, widget) : Json{{"anyOf", {apsValue(k, widget), {{"type", "null"}}}}};
    properties[std::string(k.name)] = described(value, k.description);
    if (alwaysRequired) required.push_back(k.name);
  }
  for (PushEvent e : {PushEvent::start, PushEvent::update, PushEvent::end}) {
    Json needs = Json::array();
    Json notNull = Json::object();
    for (const ApsKey& k : apsKeys()) {
      for (const ApsKey::Requirement& r : k.requiredFor) {
        if (r.event != e) continue;
        needs.push_back(k.name);
        notNull[std::string(k.name)] = {{"not", {{"type", "null"}}}};
      }
    }
    if (needs.empty()) continue;
    rules.push_back({{"if", {{"properties", {{"event", {{"const", name(e)}}}}}, {"required", {"event"}}}},
                     {"then", {{"required", needs}, {"properties", notNull}}}});
  }
  Json out{{"type", "object"},
           {"description", "The aps dictionary of a Live Activity push. Dates are UNIX seconds, as the push service "
                           "carries them; inside content-state they are seconds since 2001-01-01T00:00:00Z."},
           {"properties", properties},
           {"required", required}};
  if (!rules.empty()) out["allOf"] = rules;
  return out;
}

Json scenarioValue(const ScenarioKey& key) {
  using T = ScenarioKey::Type;
  switch (key.type) {
  case T::version: return Json{{"type", "string"}, {"pattern", "^[0-9]+(\\.[0-9]+){0,2}$"}};
  case T::layoutDirection: return Json{{"enum", {"ltr", "rtl"}}};
  case T::languages:
    return Json{{"type", "string"},
                {"pattern", "^ *[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*( *, *[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*)* *$"}};
  case T::start:
    return Json{
        {"if",
         {{"anyOf",
           Json::array({{{"required", {"payload"}}}, {{"required", {"body"}}}, {{"required", {"bodyBase64"}}}})}}},
        {"then", ref("pushEntry")},
        {"else", ref("appStart")}};
  case T::pushList: return Json{{"type", "array"}, {"items", ref("pushEntry")}};
  case T::instant:
    return Json{{"type", Json{"string", "number"}},
                {"description", "An instant: ISO 8601 with a zone, or a number of seconds since 2001-01-01."}};
  case T::contentState: return ref("contentState");
  case T::unixDate: return Json{{"type", "number"}, {epochKeyword, unixEpoch}};
  case T::payload: return ref("payload");
  case T::headers: return Json{{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
  case T::text: return Json{{"type", "string"}};
  }
  return Json::object();
}

Json scenarioPart(ScenarioKey::Place place, std::string_view description) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const ScenarioKey& k : scenarioKeys()) {
    if (k.place != place) continue;
    properties[std::string(k.name)] = described(scenarioValue(k), k.description);
    if (k.required) required.push_back(k.name);
  }
  Json out{{"type", "object"},
           {"description", std::string(description)},
           {"properties", properties},
           {"required", required}};
  // A push is its payload, or the body it was sent as, or both.
  if (place == ScenarioKey::Place::pushEntry)
    out["anyOf"] = Json::array({{{"required", {"payload"}}}, {{"required", {"body"}}}, {{"required", {"bodyBase64"}}}});
  return out;
}

} // namespace

std::optional<SchemaKind> schemaKindNamed(std::string_view name) {
  if (name == "state") return SchemaKind::state;
  if (name == "payload") return SchemaKind::payload;
  if (name == "scenario") return SchemaKind::scenario;
  if (name == "input") return SchemaKind::input;
  return std::nullopt;
}

Json schema(SchemaKind kind, const platform::host::AnyWidget& widget) {
  Json defs{{"contentState", contentState(widget)},
            {"aps", aps(widget)},
            {"payload",
             {{"type", "object"},
              {"description", "A Live Activity push payload. Keys beside aps are the app's own and are not read."},
              {"properties", {{"aps", ref("aps")}}},
              {"required", {"aps"}}}}};
  Json out{{"$schema", draft}};
  switch (kind) {
  case SchemaKind::state:
    out["title"] = widget.attributesType + " content state";
    out.update(ref("contentState"));
    break;
  case SchemaKind::payload:
    out["title"] = widget.attributesType + " push payload";
    out.update(ref("payload"));
    break;
  case SchemaKind::input:
    out["title"] = widget.attributesType + " content state or push payload";
    out["if"] = {{"type", "object"}, {"required", {"aps"}}};
    out["then"] = ref("payload");
    out["else"] = ref("contentState");
    break;
  case SchemaKind::scenario:
    out["title"] = widget.attributesType + " scenario";
    out.update(ref("scenario"));
    defs["scenario"] =
        scenarioPart(ScenarioKey::Place::top, "A scenario: how the activity starts and the pushes it receives.");
    defs["appStart"] = scenarioPart(ScenarioKey::Place::appStart, "The app starts the activity.");
    defs["pushEntry"] = scenarioPart(ScenarioKey::Place::pushEntry, "A push, with when the phone receives it.");
    break;
  }
  out["$defs"] = defs;
  return out;
}

} // namespace simulator
