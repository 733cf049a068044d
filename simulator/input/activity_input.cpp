#include "simulator/input/activity_input.hpp"

#include "platform/host/activity_modifiers.hpp"
#include "platform/system/coded_fields.hpp"
#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/json_positions.hpp"
#include "platform/system/unicode.hpp"
#include "platform/system/url.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/duplicate_keys.hpp"
#include "simulator/input/unknown_keys.hpp"
#include "simulator/presentation.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <compare>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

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
  for (const std::string& k : keys)
    path.push_back({k, std::nullopt});
  return path;
}

Code codeFor(CodingError::Kind kind) {
  switch (kind) {
  case CodingError::Kind::keyNotFound:
  case CodingError::Kind::valueNotFound: return code("payload.missingKey");
  case CodingError::Kind::typeMismatch: return code("payload.typeMismatch");
  case CodingError::Kind::dataCorrupted:
  case CodingError::Kind::invalidValue: return code("payload.invalidValue");
  }
  return code("payload.invalidValue");
}

void checkUnknownKeys(const host::AnyWidget& widget, const Json& state, const std::vector<std::string>& keys,
                      Diagnostics& out) {
  std::vector<std::string> known;
  for (const CodedField& f : widget.stateShape)
    known.push_back(f.key);
  const Diagnostics found = unknownKeys(state, known, keys,
                                        {code("state.unknownKey"), code("state.unknownKey").otherwise(),
                                         "is not a content-state key; the device ignores it"});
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
    if (isDate && value && value->is_string())
      return dateAsString(keys, value->get<std::string>(), Epoch::referenceSeconds);
    message = name + " must be " + expected + ", but it is " +
              (value ? platform::system::typeDescription(*value) : std::string("something else"));
    break;
  case CodingError::Kind::dataCorrupted:
    message = name + " is not valid UTF-8 text; the device decodes only UTF-8";
    break;
  case CodingError::Kind::invalidValue: {
    std::string why = e.debugDescription();
    if (!why.empty() && why.back() == '.') why.pop_back();
    message = name + " is not a value the widget takes: " + why;
    break;
  }
  }
  return Diagnostic{codeFor(e.kind()),
                    keys.empty() ? std::nullopt : std::optional(keyPath(keys)),
                    std::nullopt,
                    message,
                    {{"kind", CodingError::kindName(e.kind())}}};
}

// Where an "aps" dictionary sits below the top of a document, as a payload
// wrapped for another push service carries it ("/message/apns/payload/aps").
std::optional<std::vector<std::string>> nestedAps(const Json& value, std::vector<std::string>& at) {
  // A wrapper nests a few levels; deeper is no wrapper.
  constexpr std::size_t deepestWrapper = 6;
  if (!value.is_object() || at.size() > deepestWrapper) return std::nullopt;
  for (const auto& [key, child] : value.items()) {
    at.push_back(key);
    if (key == "aps" && child.is_object()) return at;
    if (auto found = nestedAps(child, at)) return found;
    at.pop_back();
  }
  return std::nullopt;
}

// A document with no "aps" that is not a content state either (none of its
// keys is the widget's) but was meant as a push: a key that misspells "aps",
// or an "aps" wrapped inside another service's envelope. Read as a content
// state it would only say the state's keys are missing.
} // namespace

std::optional<Diagnostic> missingAps(const host::AnyWidget& widget, const Json& document) {
  if (!document.is_object() || document.contains("aps")) return std::nullopt;
  for (const CodedField& f : widget.stateShape) {
    if (document.contains(f.key)) return std::nullopt;
  }
  const std::vector<std::string> aps{"aps"};
  for (const auto& [key, value] : document.items()) {
    if (key.size() > 8 || !closest(key, aps)) continue;
    return Diagnostic{code("payload.noAps"),
                      keyPath({key}),
                      std::nullopt,
                      "there is no \"aps\" dictionary: the device reads a Live Activity push only from \"aps\", "
                      "written in lower case (did you mean \"aps\" for " +
                          quoteText(key) + "?)",
                      {{"found", key}, {"suggestion", "aps"}}};
  }
  std::vector<std::string> at;
  if (auto found = nestedAps(document, at)) {
    return Diagnostic{code("payload.noAps"),
                      keyPath(*found),
                      std::nullopt,
                      "there is no \"aps\" dictionary at the top: one is at " + keyPath(*found) +
                          ", wrapped for another push service; the device receives the document that holds \"aps\" at "
                          "its top, so give that",
                      {{"found", keyPath(*found)}}};
  }
  return std::nullopt;
}

namespace {

// How many containers deep a value nests: 0 for a scalar, 1 for a flat
// object. Counted without recursion, as the value may be deep.
std::size_t nestingDepth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const Json& child : *v)
      pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

} // namespace

std::optional<Diagnostic> contentStateTooLarge(const Json& state, const std::vector<std::string>& keys) {
  const std::size_t sent = compactSize(state);
  if (sent <= rules::contentStateLimit) return std::nullopt;
  return Diagnostic{code("payload.tooLarge").otherwise(),
                    keys.empty() ? std::nullopt : std::optional(keyPath(keys)),
                    std::nullopt,
                    "the content state is " + groupedCount(sent) +
                        " bytes as encoded compactly, over the platform's limit of " +
                        groupedCount(rules::contentStateLimit) + " bytes for a Live Activity's data",
                    {{"bytes", sent}, {"limit", rules::contentStateLimit}}};
}

std::optional<host::DecodedActivity> readContentState(const host::AnyWidget& widget, const Json& state,
                                                      const std::vector<std::string>& keys, Date now,
                                                      Diagnostics& out) {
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
    if (const auto invisible = sys::unicode::onlyInvisible(f.text)) {
      std::vector<std::string> at = keys;
      at.push_back(f.key);
      char point[12];
      std::snprintf(point, sizeof point, "U+%04X", static_cast<unsigned>(*invisible));
      out.push_back(Diagnostic{code("state.invisibleText"),
                               keyPath(at),
                               std::nullopt,
                               "\"" + f.key + "\" holds only invisible characters (" + point +
                                   "), which trimming keeps and the device draws as nothing: where it is shown, an "
                                   "empty space stands for it",
                               {{"key", f.key}, {"codePoint", point}}});
      continue;
    }
    const auto control = std::find_if(f.text.begin(), f.text.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
    });
    if (control == f.text.end()) continue;
    std::vector<std::string> at = keys;
    at.push_back(f.key);
    char point[8];
    std::snprintf(point, sizeof point, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(*control)));
    out.push_back(Diagnostic{code("state.controlCharacter"),
                             keyPath(at),
                             std::nullopt,
                             "\"" + f.key + "\" holds " + point +
                                 ", a control character: the device draws it as nothing (" + quoteText(f.text) + ")",
                             {{"key", f.key}, {"codePoint", point}}});
  }
  if (const auto& range = activity->activeRange; range && range->start > range->end) {
    const std::string startKey(range->startKey), endKey(range->endKey);
    out.push_back(Diagnostic{code("state.datesReversed"),
                             keyPath(keys),
                             std::nullopt,
                             "\"" + startKey + "\" (" + describeDate(range->start, Epoch::referenceSeconds) +
                                 ") is after \"" + endKey + "\" (" + describeDate(range->end, Epoch::referenceSeconds) +
                                 "): the countdown and the bar run over an empty range",
                             {{startKey, range->start.timeIntervalSinceReferenceDate()},
                              {endKey, range->end.timeIntervalSinceReferenceDate()}}});
  }
  return activity;
}

ActivityInput readActivityDocument(const host::AnyWidget& widget, const Json& document, std::size_t bytes,
                                   const InputContext& context, std::optional<std::size_t> sent) {
  ActivityInput input;
  input.bytes = bytes;
  if (auto noAps = missingAps(widget, document)) {
    input.diagnostics.push_back(std::move(*noAps));
    return input;
  }
  const bool isPayload = document.is_object() && document.contains("aps");
  if (isPayload) {
    const Diagnostics envelope = readPushEnvelope(
        document, sent ? PushSize{*sent, bytes} : PushSize{compactSize(document), std::nullopt}, context.sentAs);
    input.diagnostics.insert(input.diagnostics.end(), envelope.begin(), envelope.end());
  } else if (auto tooLarge = contentStateTooLarge(document, {})) {
    tooLarge->figures["fileBytes"] = bytes;
    input.diagnostics.push_back(std::move(*tooLarge));
  }
  if (!isPayload) {
    input.activity = readContentState(widget, document, {}, context.now, input.diagnostics);
    return input;
  }
  PayloadReading reading =
      readPushPayload(document["aps"], PayloadContext{context.now, context.systemVersion, widget.attributesType});
  input.diagnostics.insert(input.diagnostics.end(), reading.diagnostics.begin(), reading.diagnostics.end());
  input.payload = std::move(reading.payload);
  if (input.payload && input.payload->contentState) {
    input.activity = readContentState(widget, *input.payload->contentState, {"aps", "content-state"}, context.now,
                                      input.diagnostics);
  }
  return input;
}

ActivityInput readActivityInput(const host::AnyWidget& widget, std::string_view bytes, const InputContext& context) {
  Json document;
  const std::size_t sent = sys::jsonSentSize(bytes);
  auto unreadable = [&](const std::string& message, std::optional<std::string> path,
                        Json figures = {{"kind", CodingError::kindName(CodingError::Kind::dataCorrupted)}}) {
    ActivityInput input;
    input.bytes = bytes.size();
    input.diagnostics.push_back(
        Diagnostic{code("payload.invalidJSON"), std::move(path), std::nullopt, message, std::move(figures)});
    return input;
  };
  try {
    sys::JSONDecoder decoder;
    // The app's own keys beside "aps" may nest as deep as a payload the push
    // service takes can; the size bounds the depth, and the device reads none
    // of it. Where the device reads, the usual limit holds (below).
    if (sent <= rules::activityDataLimit) decoder.depthLimit = static_cast<int>(sent);
    document = decoder.parse(bytes);
  } catch (const CodingError& e) {
    return unreadable(unreadableJSON("the input", e),
                      e.codingPath().empty() ? std::nullopt : std::optional(keyPath(keysOf(e.codingPath()))),
                      unreadableFigures(e));
  }
  const bool isPayload = document.is_object() && document.contains("aps");
  if (nestingDepth(isPayload ? document["aps"] : document) + (isPayload ? 1 : 0) >
      static_cast<std::size_t>(rules::depthLimit)) {
    return unreadable(std::string(isPayload ? "\"aps\"" : "the input") + " nests deeper than " +
                          std::to_string(rules::depthLimit) + " levels",
                      isPayload ? std::optional<std::string>("/aps") : std::nullopt);
  }
  ActivityInput input = readActivityDocument(widget, document, bytes.size(), context, sent);
  const Diagnostics duplicates = duplicateKeys(bytes);
  input.diagnostics.insert(input.diagnostics.begin(), duplicates.begin(), duplicates.end());
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    input.diagnostics.insert(input.diagnostics.begin(),
                             Diagnostic{code("payload.byteOrderMark"), std::nullopt, std::nullopt,
                                        "the input starts with a UTF-8 byte order mark, which a JSON text sent over "
                                        "a network must not (RFC 8259, section 8.1): it is read past here, but a "
                                        "server should not send it",
                                        Json::object()});
  }
  return input;
}

} // namespace simulator
