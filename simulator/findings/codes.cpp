#include "simulator/findings/codes.hpp"

#include <algorithm>

namespace simulator {

const std::vector<CodeInfo>& codeRegistry() {
  static const std::vector<CodeInfo> codes{
      {"payload.invalidJSON", "error",
       "the input is not JSON, is empty, is over 1 MiB, nests deeper than 64 levels where the device reads (beside "
       "`aps` deeper nesting is read while the payload is within the push service's limit), or holds a number too "
       "large for a double (the path names its key)",
       {"tool.inputLimit", "tool.depthLimit"}},
      {"payload.noAps", "error",
       "a document with no `aps` dictionary that is not a content state either: `APS`, `Aps`, or a payload wrapped "
       "for another push service; says where an `aps` was found, or the key it most likely meant",
       {"push.apsOnly"}},
      {"payload.missingKey", "error", "a required key is absent, or null, which reads as absent; the path names it",
       {"push.startKeys", "push.contentStateDecodes", "push.nullIsAbsent"}},
      {"payload.typeMismatch", "error", "a key holds the wrong type; a date sent as ISO text says which number to send",
       {"push.contentStateDecodes", "push.unixDates"}},
      {"payload.invalidValue", "error", "a value of the right type that cannot be used (text that is not UTF-8)",
       {"push.contentStateDecodes"}},
      {"payload.unknownEvent", "error", "`event` is not `start`, `update` or `end`", {"push.events"}},
      {"payload.attributesType", "error", "`attributes-type` names another type than the widget's attributes type",
       {"push.startKeys"}},
      {"payload.epoch", "warning",
       "a date only makes sense in another epoch: a payload date (UNIX seconds) that reads as milliseconds or as "
       "seconds since 2001, or a content-state date (seconds since 2001) that reads as UNIX seconds or milliseconds",
       {"push.unixDates", "push.epochWindow"}},
      {"payload.tooLarge", "error for a push; warning for a bare content state",
       "a push payload over 4,096 bytes as sent (the file's bytes less the spacing outside strings, escapes as "
       "written): the push service refuses it and the device never receives it (in a scenario the push is ignored); "
       "a bare content state over 4,096 bytes as encoded compactly",
       {"push.sizeLimit", "push.sizeCount", "state.sizeLimit"}},
      {"payload.compactSize", "note",
       "the file is over 4,096 bytes only by its spacing; what is sent, without it, is within the limit (both counts "
       "given)",
       {"push.sizeLimit", "push.sizeCount"}},
      {"payload.outsideAps", "warning",
       "a key written beside `aps` that the device reads only inside it (`content-state`, or a misspelling of an "
       "`aps` key); other keys beside `aps` are the app's own and get nothing",
       {"push.apsOnly"}},
      {"payload.alertNotShown", "warning",
       "an `alert` that is text, or a dictionary without `title` and `body`: no alert is shown, the push still applies",
       {"push.alertShown"}},
      {"payload.timestamp", "warning",
       "a `timestamp` that is negative, or more than a day after the push is received (`--now`): later pushes with "
       "true timestamps would be ignored as older",
       {"push.timestampOrder", "push.timestampLead"}},
      {"payload.unsupportedEvent", "warning", "a `start` push for a system older than 17.2, which ignores it",
       {"version.pushToStart"}},
      {"payload.unsupportedKey", "warning",
       "`input-push-token` or `input-push-channel` for a system older than 18.0: the token is never sent, and a start "
       "with a channel does not start the activity",
       {"version.pushChannel"}},
      {"payload.unknownKey", "warning when it is near a known key; note otherwise",
       "an `aps` key the device does not read: close to a known one (`staleDate`, `stale_date`) it is most likely a "
       "misspelling, and the value is lost",
       {"push.unknownKeys"}},
      {"payload.nullValue", "note", "a key that may be left out is null, which the device reads as left out",
       {"push.nullIsAbsent"}},
      {"payload.booleanAsNumber", "note", "`true` or `false` where a number goes; the device reads 1 or 0",
       {"push.booleanAsNumber"}},
      {"payload.notForEvent", "note",
       "a key the event ignores (`dismissal-date` on `update`, `attributes` on `end`, `stale-date` on an `end` "
       "without `content-state`)",
       {"push.events", "activity.endKeepsContent"}},
      {"payload.duplicateKey", "warning", "a key written twice in one object; only the last is read",
       {"push.duplicateKeys"}},
      {"state.unknownKey", "warning when it is near a known key; note otherwise",
       "a content-state key that is not one of the widget's: close to a known one (\"did you mean "
       "`percentOffText`?\") a misspelt optional key just vanishes; any other is ignored",
       {"push.unknownKeys"}},
      {"state.datesReversed", "warning", "the active range's start is after its end: the countdown and the bar run "
                                         "over an empty range",
       {"view.timerRange"}},
      {"state.controlCharacter", "warning", "a text holds a control character, which the device draws as nothing",
       {"text.controlCharacters"}},
      {"context.noStaleMark", "warning", "the content is marked stale on a system older than 16.2, which has no stale mark",
       {"version.staleDate"}},
      {"system.noLiveActivities", "warning",
       "the system is older than the first one with Live Activities on the device (16.1 on a phone, 17.0 on an "
       "iPad): nothing is shown at all",
       {"version.liveActivities", "version.liveActivitiesOnIPad"}},
      {"layout.overflowWidth", "warning",
       "content wider than its presentation: how wide, and how much is cut on which side; or, still inside it, wider "
       "than the width it was given, so that it is centred over its own padding",
       {"presentation.widths", "island.geometry"}},
      {"layout.overflowHeight", "warning", "content taller than its presentation may be", {"presentation.maxHeight"}},
      {"text.wrapped", "warning",
       "a countdown, or the hidden template that fixes its width, breaks across lines: the width it needs on one line "
       "and the width it is given",
       {"presentation.widths", "text.standIn"}},
      {"text.truncated", "warning", "a text was cut (with an ellipsis or lines dropped)",
       {"presentation.widths", "text.standIn"}},
      {"text.shrunk", "note", "a text shrank within its own minimum scale factor and still fits", {"text.standIn"}},
      {"text.nearThreshold", "note",
       "a line break, a shrink or a cut decided by less than 2 % of the width: a stand-in measured it, and the "
       "system font may decide the other way",
       {"text.standIn"}},
      {"text.missingGlyph", "warning",
       "a character no installed font has a glyph for (drawn as a box), with its code point; private-use characters "
       "always, as the system font defines none",
       {"text.standIn"}},
      {"island.inBetweenHeight", "note",
       "the expanded island is between a capsule (up to 88 pt) and a clearly tall rectangle (from 132 pt), which the "
       "guidance advises against (`docs/island-model.md`)",
       {"island.inBetweenHeight", "island.cornerRadius"},
       true},
      {"island.grows", "note", "the compact island widens to fit its content: by how much on each side",
       {"presentation.widths", "island.geometry"}},
      {"island.cut", "warning", "compact content wider than even the widest compact island: it is laid out in that "
                                "width and cut",
       {"presentation.widths", "island.geometry"}},
      {"scenario.missingKey", "error", "a scenario file that cannot be played: a required key is missing",
       {"tool.scenarioFormat"}},
      {"scenario.typeMismatch", "error", "a scenario file that cannot be played: a key holds the wrong type",
       {"tool.scenarioFormat"}},
      {"scenario.invalidInstant", "error", "a scenario file that cannot be played: an instant that cannot be read",
       {"tool.scenarioFormat"}},
      {"scenario.unknownKey", "note", "a scenario key that is not read", {"tool.scenarioFormat"}},
      {"lifecycle.liveAfterEnd", "warning",
       "the offer ends while the views on show were built before it (`docs/lifecycle.md`); the span, and a fix that "
       "is not already in the file",
       {"activity.rebuilds", "activity.staleMark"}},
      {"lifecycle.endedWhileRunning", "warning",
       "the content is marked stale before the offer ends and nothing clears it in time, so the ended form is shown "
       "over a running offer: in a timeline, and for a single push whose stale-date has passed when it arrives; the "
       "span and the fix",
       {"activity.staleMark", "activity.rebuilds"}},
      {"lifecycle.staleBeforeEnd", "note",
       "a single push's `stale-date` lies after its arrival but before the offer's end: unless an update arrives "
       "first, the ended form shows early",
       {"activity.staleMark"}},
      {"lifecycle.systemEndsFirst", "warning",
       "the active range ends more than 8 hours after the start (a timeline, or a start push): the system ends the "
       "activity first",
       {"activity.activeLimit"}},
      {"lifecycle.ignoredPush", "warning", "a push the device ignores, and why",
       {"push.timestampOrder", "push.events", "version.pushToStart"}},
      {"lifecycle.repeatedPush", "note",
       "a push with the timestamp and content of the last one applied, as a retry sends it: ignored, and nothing on "
       "screen changes",
       {"push.timestampEqual"}},
      {"lifecycle.lingers", "note", "how long the ended card stays on the lock screen",
       {"activity.endedLinger", "activity.dismissalDate"}},
      {"a11y.contrast", "warning; note where the surface's pixels are a model (Always-On, StandBy at night)",
       "a text, or a graphic that carries meaning (the progress fill against its track, a filled circle, a symbol), "
       "below the contrast it needs against the pixels actually drawn behind it, after the surface's tints: 4.5:1 for "
       "text under 18 pt (14 pt bold), 3:1 for larger text and for graphics. Its subject (what a baseline accepts) is "
       "the pair of colours, `\"#ffffff on #2f7bff\"`, whatever text it sets",
       {"contrast.text", "contrast.largeText", "contrast.graphic"}},
      {"a11y.smallText", "note", "a text under 11 pt as shown (after any shrink), hard to read at a glance",
       {"text.smallest"}},
      {"device.notShown", "note",
       "a picture asked for that the device never shows: the island's on a phone without one (an alert shows the "
       "banner instead), StandBy on an iPad or before 17.0, Always-On on a device without it, the Smart Stack before "
       "18.0",
       {"push.alertPresents", "standby.devices", "version.standBy", "alwaysOn.devices", "version.smartStack"}},
      {"render.noContent", "note",
       "an end push without `content-state` keeps the last content, which a single push does not give: nothing is "
       "drawn",
       {"activity.endKeepsContent"}},
      {"request.invalidJSON", "error (a refusal)", "the request is not JSON, or not UTF-8 (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.typeMismatch", "error (a refusal)", "a request key holds the wrong type (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.keyNotFound", "error (a refusal)", "the request has no document (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.unknownKey", "error (a refusal)", "a key no request has, with the nearest (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.instant", "error (a refusal)", "an instant that cannot be read (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.device", "error (a refusal)", "a device not known, with the nearest (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.systemVersion", "error (a refusal)", "a system version that cannot be read (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.layoutDirection", "error (a refusal)", "a layout direction other than ltr and rtl (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.appearance", "error (a refusal)", "an appearance other than dark and light (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.surfaces", "error (a refusal)", "a surface not known, with the nearest (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.presentation", "error (a refusal)", "a presentation not known, with the nearest (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.ignore", "error (a refusal)", "an ignore rule that cannot be read (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.format", "error (a refusal)", "an answer format other than json, png and svg (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.scale", "error (a refusal)", "a scale other than 1, 2 and 3 (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.tooLarge", "error (a refusal)", "the request is over the preview's limit (`docs/preview-api.md`)", {"tool.previewBodyLimit"}},
      {"request.host", "error (a refusal)", "a Host that is not a loopback name (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.origin", "error (a refusal)", "an Origin that is not the server's own (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.method", "error (a refusal)", "a method the address does not take (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.notFound", "error (a refusal)", "no such address (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.length", "error (a refusal)", "a POST without a length (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.framing", "error (a refusal)", "a request whose framing is ambiguous or malformed (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.incomplete", "error (a refusal)", "a body that stops short (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.encoding", "error (a refusal)", "a compressed body (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.contentType", "error (a refusal)", "a body that is not JSON (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"request.refused", "error (a refusal)", "anything else the HTTP layer turns away (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"render.notShown", "error (a refusal)", "a picture asked for that is not shown at the instant (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"server.busy", "error (a refusal)", "every worker is busy: try again (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"server.failed", "error (a refusal)", "the server could not answer: the reason (`docs/preview-api.md`)", {"tool.previewRequests"}},
      {"compare.differs", "error", "a picture differs from its golden beyond the tolerance, with the box that holds every differing pixel (`docs/ci.md`)", {"tool.imageCompare"}},
      {"compare.sizeMismatch", "error", "a picture and its golden differ in size (`docs/ci.md`)", {"tool.imageCompare"}},
      {"compare.missing", "error", "an expected picture with no actual one (`docs/ci.md`)", {"tool.imageCompare"}},
      {"compare.extra", "error", "an actual picture with no expected one (`docs/ci.md`)", {"tool.imageCompare"}},
      {"compare.unreadable", "error", "a file that is not a PNG, or cannot be read, with the reason (`docs/ci.md`)", {"tool.imageCompare"}},
      {"baseline.stale", "note", "a baseline entry that no finding of the run gives any more", {"tool.acceptance"}},
  };
  return codes;
}

const CodeInfo* findCode(std::string_view code) {
  const auto& codes = codeRegistry();
  const auto it = std::find_if(codes.begin(), codes.end(), [&](const CodeInfo& c) { return c.code == code; });
  return it == codes.end() ? nullptr : &*it;
}

} // namespace simulator
