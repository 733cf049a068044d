#include "simulator/input/activity_input.hpp"

#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/duplicate_keys.hpp"
#include "simulator/rules.hpp"
#include "simulator/input/unknown_keys.hpp"

#include <algorithm>
#include <cstdio>

namespace simulator {

namespace host = platform::host;
namespace sys = platform::system;
using sys::CodedField;
using sys::CodingError;
using sys::Date;

namespace {

std::vector<std::string> keysOf(const sys::CodingPath& path) {
  std::vector<std::string> keys;
  for (const sys::CodingPathElement& e : path) {
    keys.push_back(e.intValue ? std::to_string(*e.intValue) : e.stringValue);
  }
  return keys;
}

sys::CodingPath codingPathOf(const std::vector<std::string>& keys) {
  sys::CodingPath path;
  for (const std::string& k : keys) path.push_back({k, std::nullopt});
  return path;
}

std::string codeFor(CodingError::Kind kind) {
  switch (kind) {
  case CodingError::Kind::keyNotFound:
  case CodingError::Kind::valueNotFound: return "payload.missingKey";
  case CodingError::Kind::typeMismatch: return "payload.typeMismatch";
  case CodingError::Kind::dataCorrupted:
  case CodingError::Kind::invalidValue: return "payload.invalidValue";
  }
  return "payload.invalidValue";
}

void checkUnknownKeys(const host::AnyWidget& widget, const Json& state, const std::vector<std::string>& keys,
                      Diagnostics& out) {
  std::vector<std::string> known;
  for (const CodedField& f : widget.stateShape) known.push_back(f.key);
  const Diagnostics found =
      unknownKeys(state, known, keys, {"state.unknownKey", "is not a content-state key; the device ignores it"});
  out.insert(out.end(), found.begin(), found.end());
}

// What the decoder found, said in the payload's terms: the key, what it
// must be and what it is. The decoder's own wording is the platform's
// debugging text, which a server engineer should never have to read.
Diagnostic decodeFailure(const CodingError& e, const host::AnyWidget& widget, const Json& state,
                         const std::vector<std::string>& at) {
  const std::vector<std::string> keys = keysOf(e.codingPath());
  const bool isContainer = keys.size() <= at.size();
  const std::string name = keys.empty() ? std::string("the content state") : "\"" + keys.back() + "\"";
  const Json* value = nullptr;
  if (isContainer) {
    value = &state;
  } else if (state.is_object()) {
    const auto it = state.find(keys.back());
    if (it != state.end()) value = &*it;
  }
  const auto field = std::find_if(widget.stateShape.begin(), widget.stateShape.end(),
                                  [&](const CodedField& f) { return !isContainer && f.key == keys.back(); });
  const bool isDate = field != widget.stateShape.end() && field->kind == CodedField::Kind::date;
  const std::string expected = isContainer ? "a dictionary"
                               : isDate    ? "a number of seconds since 2001-01-01T00:00:00Z"
                                           : "a string";
  std::string message;
  switch (e.kind()) {
  case CodingError::Kind::keyNotFound:
    message = name + " is missing: the content state needs it, so the device cannot decode it";
    break;
  case CodingError::Kind::valueNotFound:
    message = name + " is null, which reads as missing: " +
              (isContainer ? std::string("there is no content state to decode")
                           : "the content state needs it, so the device cannot decode it");
    break;
  case CodingError::Kind::typeMismatch:
    if (isDate && value && value->is_string()) return dateAsString(keys, value->get<std::string>(), Epoch::referenceSeconds);
    message = name + " must be " + expected + ", but it is " +
              (value ? platform::system::typeDescription(*value) : std::string("something else"));
    break;
  case CodingError::Kind::dataCorrupted: message = name + " is not valid UTF-8 text; the device decodes only UTF-8"; break;
  case CodingError::Kind::invalidValue: {
    std::string why = e.debugDescription();
    if (!why.empty() && why.back() == '.') why.pop_back();
    message = name + " is not a value the widget takes: " + why;
    break;
  }
  }
  return Diagnostic{Severity::error,
                    codeFor(e.kind()),
                    keys.empty() ? std::nullopt : std::optional(keyPath(keys)),
                    std::nullopt,
                    message,
                    {{"kind", CodingError::kindName(e.kind())}}};
}

} // namespace

std::optional<host::DecodedActivity> readContentState(const host::AnyWidget& widget, const Json& state,
                                                      const std::vector<std::string>& keys, Date now, Diagnostics& out) {
  checkUnknownKeys(widget, state, keys, out);
  std::optional<host::DecodedActivity> activity;
  try {
    activity = widget.decode(state, codingPathOf(keys));
  } catch (const CodingError& e) {
    out.push_back(decodeFailure(e, widget, state, keys));
    return std::nullopt;
  }
  for (const CodedField& f : activity->fields) {
    if (f.kind != CodedField::Kind::date) continue;
    std::vector<std::string> at = keys;
    at.push_back(f.key);
    if (auto mistake = epochMistake(at, f.date.timeIntervalSinceReferenceDate(), Epoch::referenceSeconds, now)) {
      out.push_back(std::move(*mistake));
    }
  }
  for (const CodedField& f : activity->fields) {
    if (f.kind != CodedField::Kind::string) continue;
    const auto control = std::find_if(f.text.begin(), f.text.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
    });
    if (control == f.text.end()) continue;
    std::vector<std::string> at = keys;
    at.push_back(f.key);
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(*control)));
    out.push_back(Diagnostic{Severity::warning, "state.controlCharacter", keyPath(at), std::nullopt,
                             "\"" + f.key + "\" holds " + code + ", a control character: the device draws it as nothing (" +
                                 quoteText(f.text) + ")",
                             {{"key", f.key}, {"codePoint", code}}});
  }
  if (const auto& range = activity->activeRange; range && range->start > range->end) {
    const std::string startKey(range->startKey), endKey(range->endKey);
    out.push_back(Diagnostic{Severity::warning, "state.datesReversed", keyPath(keys), std::nullopt,
                             "\"" + startKey + "\" (" + describeDate(range->start) + ") is after \"" + endKey + "\" (" +
                                 describeDate(range->end) + "): the countdown and the bar run over an empty range",
                             {{startKey, range->start.timeIntervalSinceReferenceDate()},
                              {endKey, range->end.timeIntervalSinceReferenceDate()}}});
  }
  return activity;
}

ActivityInput readActivityDocument(const host::AnyWidget& widget, const Json& document, std::size_t bytes,
                                   const InputContext& context) {
  ActivityInput input;
  input.bytes = bytes;
  const bool isPayload = document.is_object() && document.contains("aps");
  if (isPayload) {
    const Diagnostics envelope = readPushEnvelope(document, bytes);
    input.diagnostics.insert(input.diagnostics.end(), envelope.begin(), envelope.end());
  } else if (const std::size_t sent = compactSize(document); sent > rules::activityDataLimit) {
    input.diagnostics.push_back(Diagnostic{
        Severity::warning, "payload.tooLarge", std::nullopt, std::nullopt,
        "the content state is " + groupedCount(sent) + " bytes as encoded compactly, over the platform's limit of " +
            groupedCount(rules::activityDataLimit) + " bytes for a Live Activity's data",
        {{"bytes", sent}, {"fileBytes", bytes}, {"limit", rules::activityDataLimit}}});
  }
  if (!isPayload) {
    input.activity = readContentState(widget, document, {}, context.now, input.diagnostics);
    return input;
  }
  PayloadReading reading = readPushPayload(document["aps"], PayloadContext{context.now, context.systemVersion,
                                                                            widget.attributesType});
  input.diagnostics.insert(input.diagnostics.end(), reading.diagnostics.begin(), reading.diagnostics.end());
  input.payload = std::move(reading.payload);
  if (input.payload && input.payload->contentState) {
    input.activity =
        readContentState(widget, *input.payload->contentState, {"aps", "content-state"}, context.now, input.diagnostics);
  }
  return input;
}

ActivityInput readActivityInput(const host::AnyWidget& widget, std::string_view bytes, const InputContext& context) {
  Json document;
  try {
    document = sys::JSONDecoder().parse(bytes);
  } catch (const CodingError& e) {
    ActivityInput input;
    input.bytes = bytes.size();
    input.diagnostics.push_back(Diagnostic{Severity::error, "payload.invalidJSON", std::nullopt, std::nullopt,
                                           unreadableJSON("the input", e),
                                           {{"kind", CodingError::kindName(e.kind())}}});
    return input;
  }
  ActivityInput input = readActivityDocument(widget, document, bytes.size(), context);
  const Diagnostics duplicates = duplicateKeys(bytes);
  input.diagnostics.insert(input.diagnostics.begin(), duplicates.begin(), duplicates.end());
  return input;
}

} // namespace simulator
