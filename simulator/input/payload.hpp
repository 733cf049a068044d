#pragma once

#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/rules.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A Live Activity push as the device reads it: the documented keys of the
// `aps` dictionary, each checked for its type, its epoch and whether the
// event uses it. Every mistake is a diagnostic naming its key path.
namespace simulator {

using Json = nlohmann::ordered_json;

enum class PushEvent { start, update, end };
std::string_view name(PushEvent event);
std::optional<PushEvent> pushEventNamed(std::string_view name);

struct PushPayload {
  std::optional<PushEvent> event;
  // An event named that the device does not know, as sent ("Update").
  std::optional<std::string> unknownEvent;
  // When the server sent it: the device applies only pushes newer than the last.
  std::optional<platform::system::Date> timestamp;
  // Undecoded: the widget's own coder reads it.
  std::optional<Json> contentState;
  std::optional<platform::system::Date> staleDate;
  std::optional<platform::system::Date> dismissalDate;
  std::optional<double> relevanceScore;
  // As sent: {"title", "body", "sound"}, each a string or a localised form.
  std::optional<Json> alert;
  std::optional<std::string> attributesType;
  std::optional<Json> attributes;
  // For a start: 1 asks for the new activity's push token; the channel it listens to.
  std::optional<double> inputPushToken;
  std::optional<std::string> inputPushChannel;
};

// The decoded fields, dates as the UNIX seconds they were sent as.
Json toJson(const PushPayload& payload);

// How a key of `aps` is read: what the reader checks, where it keeps the
// value, how `check` and toJson write it, and where the payload's JSON Schema
// comes from, so that none of them can tell a different story.
struct ApsKey {
  std::string_view name;
  // unixDate: a number of UNIX seconds. attributesType: the name of the
  // widget's attributes type, and nothing else. contentState: whatever the
  // widget's own decoder makes of it.
  enum class Type { event, unixDate, number, contentState, object, alert, string, attributesType } type;
  std::string_view description;
  // Where the reading keeps it: a member of PushPayload of the type's kind.
  using Member = std::variant<std::optional<PushEvent> PushPayload::*,
                              std::optional<platform::system::Date> PushPayload::*, std::optional<Json> PushPayload::*,
                              std::optional<double> PushPayload::*, std::optional<std::string> PushPayload::*>;
  Member member;
  // The events whose pushes must carry it, each with why; every event when
  // `event` is absent.
  struct Requirement {
    std::optional<PushEvent> event;
    std::string_view why;
  };
  std::vector<Requirement> requiredFor = {};
  // The events it has an effect on (all when empty); on another it is noted
  // as ignored, with `elsewhere` saying where it does apply.
  std::vector<PushEvent> appliesTo = {};
  std::string_view elsewhere = {};
  // What `check` says of it when it is absent (nothing when empty), and
  // after a number that is 1.
  std::string_view whenAbsent = {};
  std::string_view whenOne = {};
};
const std::vector<ApsKey>& apsKeys();

struct PayloadContext {
  platform::system::Date now;
  platform::system::OperatingSystemVersion systemVersion;
  // The attributes type the widget serves: what `attributes-type` must name.
  std::string attributesType;
};

struct PayloadReading {
  // Absent only when `aps` is not a dictionary at all.
  std::optional<PushPayload> payload;
  Diagnostics diagnostics;
};

// Reads the value of a document's "aps" key.
PayloadReading readPushPayload(const Json& aps, const PayloadContext& context);

// A push's bytes as a server may send them: as written (a file's bytes,
// spacing and all, what Python's json.dumps and most encoders write and a
// file sent as it is keeps), or compact (the same text without the spacing
// outside strings, escapes as written, when the server re-encodes it). Of a
// document with no text of its own (a scenario's push, the bundled
// example), only its compact form.
struct PushSize {
  std::size_t compact = 0;
  std::optional<std::size_t> written;
};
// How a team's server sends a file: its bytes as they are, or re-encoded
// compactly (--sent-as, sentAs beside the baseline).
enum class SentAs { written, compact };
std::string_view name(SentAs sentAs);
std::optional<SentAs> sentAsNamed(std::string_view name);

// The bytes the push service counts of such a push.
std::size_t bytesSent(const PushSize& size, SentAs sentAs);
// Whether the push service refuses a body of that many bytes. The push
// service's own check and every command's call this one function, so the
// same bytes get the same verdict in both.
constexpr bool overPushLimit(std::size_t bytes) { return bytes > rules::activityDataLimit; }

// What the device makes of a push document around its `aps`: whether the
// push service takes its size as `sentAs` says the server sends it, and keys
// written beside `aps` that the device reads only inside it.
Diagnostics readPushEnvelope(const Json& document, const PushSize& size, SentAs sentAs = SentAs::written);

// The bytes a server library sends for a document: compact JSON.
std::size_t compactSize(const Json& document);

// A date that lies years away as written but near `now` when read in another
// epoch was almost certainly written in that other epoch.
std::optional<Diagnostic> epochMistake(const std::vector<std::string>& keys, double value, Epoch expected,
                                       platform::system::Date now);

// A date sent as an ISO 8601 string: the type mismatch, with the number to send.
Diagnostic dateAsString(const std::vector<std::string>& keys, const std::string& text, Epoch expected);

} // namespace simulator
