#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Every diagnostic code, once: when it is given and at what severity, what
// it is about, and the rulebook rows it rests on. A finding names its code
// by `code("…")`, which the compiler checks against this table, so a
// misspelt code does not build, and its severity is the table's: an
// emission site chooses at most between the two the table gives.
// docs/diagnostics.md lists this table, and every writer of findings (text,
// JSON, SARIF, annotations) reads a code's rules here.
namespace simulator {

// error: the content cannot be shown. warning: a reviewer must act on it.
// note: worth knowing, never a failure, even under --strict.
enum class Severity { error, warning, note };
std::string_view name(Severity severity);

// What a finding is about, which decides whether the input gives it or the
// views give it whatever the input holds (said once per run, apart from the
// input's own). The views' own are found by showing the widget's own sample
// content in the same form beside the input (tagViewsOwn).
enum class Subject {
  // The input, or what the device does with it: never the views' own.
  input,
  // The views' own design (their colours, their text sizes, the island's
  // shape): the views' own when the sample gives one about the same thing.
  design,
  // How the views lay out what they show: the views' own when the sample
  // gives the very same finding.
  layout,
};

struct CodeInfo {
  std::string_view code;
  Severity severity = Severity::warning;
  // The one other severity some of its findings take, and when.
  std::optional<Severity> otherwise = std::nullopt;
  std::string_view otherwiseWhen = {};
  std::string_view when = {};
  // Ids of rulebook rows (simulator/rules.hpp) or of the device table's
  // rows, in order; the unused slots are empty.
  std::array<std::string_view, 6> rules = {};
  // Computed on modelled pixels or timings: every finding of the code is
  // marked as a model's, and is never more than a note.
  bool computedOnModel = false;
  // A request the preview refuses, answered with an HTTP status.
  bool refusal = false;
  Subject subject = Subject::input;

  // The rows it rests on.
  constexpr std::span<const std::string_view> ruleIds() const {
    std::size_t n = 0;
    while (n < rules.size() && !rules[n].empty())
      ++n;
    return {rules.data(), n};
  }
  // "warning; note when it is not near a known key", as a reader meets it.
  std::string severityText() const;
};

inline constexpr CodeInfo codeTable[] = {
    CodeInfo{.code = "payload.invalidJSON",
             .severity = Severity::error,
             .when = "the input is not JSON, is empty, is over 1 MiB, nests deeper than 64 levels where the device "
                     "reads (beside `aps` deeper nesting is read while the payload is within the push service's "
                     "limit), or holds a number too large for a double (the path names its key)",
             .rules = {"tool.inputLimit", "tool.depthLimit"}},
    CodeInfo{.code = "payload.noAps",
             .severity = Severity::error,
             .when =
                 "a document with no `aps` dictionary that is not a content state either: `APS`, `Aps`, or a payload "
                 "wrapped for another push service; says where an `aps` was found, or the key it most likely meant",
             .rules = {"push.apsOnly"}},
    CodeInfo{.code = "payload.missingKey",
             .severity = Severity::error,
             .when = "a required key is absent, or null, which reads as absent; the path names it",
             .rules = {"push.startKeys", "push.contentStateDecodes", "push.nullIsAbsent"}},
    CodeInfo{.code = "payload.typeMismatch",
             .severity = Severity::error,
             .when = "a key holds the wrong type; a date sent as ISO text says which number to send",
             .rules = {"push.contentStateDecodes", "push.unixDates"}},
    CodeInfo{.code = "payload.invalidValue",
             .severity = Severity::error,
             .when = "a value of the right type that cannot be used (text that is not UTF-8)",
             .rules = {"push.contentStateDecodes"}},
    CodeInfo{.code = "payload.unknownEvent",
             .severity = Severity::error,
             .when = "`event` is not `start`, `update` or `end`",
             .rules = {"push.events"}},
    CodeInfo{.code = "payload.attributesType",
             .severity = Severity::error,
             .when = "`attributes-type` names another type than the widget's attributes type",
             .rules = {"push.startKeys"}},
    CodeInfo{.code = "payload.epoch",
             .severity = Severity::warning,
             .when = "a date only makes sense in another epoch: a payload date (UNIX seconds) that reads as "
                     "milliseconds or as seconds since 2001, or a content-state date (seconds since 2001) that reads "
                     "as UNIX seconds or milliseconds",
             .rules = {"push.unixDates", "push.epochWindow"}},
    CodeInfo{.code = "payload.tooLarge",
             .severity = Severity::error,
             .otherwise = Severity::warning,
             .otherwiseWhen = "for a bare content state",
             .when = "a push payload over 4,096 bytes as the server sends it, and over it even compact (without the "
                     "spacing outside strings): the push service refuses it and the device never receives it (in a "
                     "scenario the push is ignored); a bare content state over 4,096 bytes as encoded compactly",
             .rules = {"push.sizeLimit", "push.sizeCount", "state.sizeLimit"}},
    CodeInfo{.code = "payload.compactSize",
             .severity = Severity::warning,
             .when = "a push over 4,096 bytes as written (the bytes a server sends unless it re-encodes them) but "
                     "within the limit compact: the service refuses these bytes; both counts given (`--sent-as "
                     "compact` when the server re-encodes)",
             .rules = {"push.sizeLimit", "push.sizeCount"}},
    CodeInfo{.code = "payload.outsideAps",
             .severity = Severity::warning,
             .when = "a key written beside `aps` that the device reads only inside it (`content-state`, or a "
                     "misspelling of an `aps` key); other keys beside `aps` are the app's own and get nothing",
             .rules = {"push.apsOnly"}},
    CodeInfo{.code = "payload.alertNotShown",
             .severity = Severity::warning,
             .when = "an `alert` that is text, or a dictionary without `title` and `body`: no alert is shown, the push "
                     "still applies",
             .rules = {"push.alertShown"}},
    CodeInfo{.code = "payload.timestamp",
             .severity = Severity::warning,
             .when = "a `timestamp` that is negative, or more than 8 hours after the push is received (`--now`; a "
                     "server writing its local wall clock as UTC): the device drops it, and later pushes with true "
                     "timestamps would be ignored as older",
             .rules = {"push.timestampOrder", "push.timestampLead"}},
    CodeInfo{.code = "payload.outsideAlert",
             .severity = Severity::warning,
             .when = "a key of the alert (`sound`, `title`, `body`) written in `aps`, where a Live Activity push reads "
                     "it only inside `alert`: the alert is silent or lacks it (\"did you mean `alert.sound`\")",
             .rules = {"push.alertShown"}},
    CodeInfo{.code = "payload.dateBeyondLife",
             .severity = Severity::warning,
             .when = "a `stale-date` later after the push arrives than any activity lives (12 hours): no offer means "
                     "it (an uninitialised `1e300`), and it takes the stale mark away",
             .rules = {"push.dateBeyondLife", "activity.activeLimit", "activity.endedLinger"}},
    CodeInfo{.code = "payload.dismissalBeyondLimit",
             .severity = Severity::warning,
             .when = "a `dismissal-date` more than 4 hours after the end: the system removes the ended activity after "
                     "four hours whatever the date says, so it leaves earlier than the server meant",
             .rules = {"activity.endedLinger", "activity.dismissalDate"}},
    CodeInfo{.code = "payload.byteOrderMark",
             .severity = Severity::note,
             .when = "a UTF-8 byte order mark before the JSON, which a networked JSON text must not begin with",
             .rules = {"push.byteOrderMark"}},
    CodeInfo{.code = "payload.unsupportedEvent",
             .severity = Severity::warning,
             .when = "a `start` push for a system older than 17.2, which ignores it",
             .rules = {"version.pushToStart"}},
    CodeInfo{.code = "payload.unsupportedKey",
             .severity = Severity::warning,
             .otherwise = Severity::note,
             .otherwiseWhen = "for `input-push-token`, which such a system ignores while it gives the app the new "
                              "activity's push token anyway, as it wakes the app",
             .when = "`input-push-token` or `input-push-channel` for a system older than 18.0: a start with a "
                     "channel does not start the activity",
             .rules = {"version.pushChannel"}},
    CodeInfo{.code = "payload.unknownKey",
             .severity = Severity::warning,
             .otherwise = Severity::note,
             .otherwiseWhen = "when it is not near a known key",
             .when = "an `aps` key the device does not read: close to a known one (`staleDate`, `stale_date`) it is "
                     "most likely a misspelling, and the value is lost",
             .rules = {"push.unknownKeys"}},
    CodeInfo{.code = "payload.nullValue",
             .severity = Severity::note,
             .when = "a key that may be left out is null, which the device reads as left out",
             .rules = {"push.nullIsAbsent"}},
    CodeInfo{.code = "payload.booleanAsNumber",
             .severity = Severity::note,
             .when = "`true` or `false` where a number goes; the device reads 1 or 0",
             .rules = {"push.booleanAsNumber"}},
    CodeInfo{.code = "payload.notForEvent",
             .severity = Severity::note,
             .when = "a key the event ignores (`dismissal-date` on `update`, `attributes` on `end`, `stale-date` on an "
                     "`end` without `content-state`)",
             .rules = {"push.events", "activity.endKeepsContent"}},
    CodeInfo{.code = "payload.duplicateKey",
             .severity = Severity::warning,
             .when = "a key written twice in one object; only the last is read",
             .rules = {"push.duplicateKeys"}},
    CodeInfo{.code = "state.unknownKey",
             .severity = Severity::warning,
             .otherwise = Severity::note,
             .otherwiseWhen = "when it is not near a known key",
             .when = "a content-state key that is not one of the widget's: close to a known one (\"did you mean "
                     "`percentOffText`?\") a misspelt optional key just vanishes; any other is ignored",
             .rules = {"push.unknownKeys"}},
    CodeInfo{.code = "state.datesReversed",
             .severity = Severity::warning,
             .when = "the active range's start is after its end: the countdown and the bar run over an empty range",
             .rules = {"view.timerRange"}},
    CodeInfo{.code = "state.controlCharacter",
             .severity = Severity::warning,
             .when = "a text holds a control character, which the device draws as nothing",
             .rules = {"text.controlCharacters"}},
    CodeInfo{.code = "state.invisibleText",
             .severity = Severity::warning,
             .when = "a text of only invisible characters (U+200B and the other format characters, which trimming "
                     "keeps): the device draws it as nothing, an empty pill where a percent should be",
             .rules = {"text.controlCharacters"}},
    CodeInfo{.code = "context.noStaleMark",
             .severity = Severity::warning,
             .when = "the content is marked stale on a system older than 16.2, which has no stale mark",
             .rules = {"version.staleDate"}},
    CodeInfo{.code = "system.noLiveActivities",
             .severity = Severity::warning,
             .when = "the system is older than the first one with Live Activities on the device (16.1 on a phone, 17.0 "
                     "on an iPad): nothing is shown at all",
             .rules = {"version.liveActivities", "version.liveActivitiesOnIPad"}},
    CodeInfo{.code = "layout.overflowWidth",
             .severity = Severity::warning,
             .when = "content wider than its presentation: how wide, and how much is cut on which side; or, still "
                     "inside it, wider than the width it was given, so that it is centred over its own padding",
             .rules = {"presentation.widths", "island.geometry"},
             .subject = Subject::layout},
    CodeInfo{.code = "layout.overflowHeight",
             .severity = Severity::warning,
             .when = "content taller than its presentation may be",
             .rules = {"presentation.maxHeight"},
             .subject = Subject::layout},
    CodeInfo{.code = "text.wrapped",
             .severity = Severity::warning,
             .when = "a countdown, or the hidden template that fixes its width, breaks across lines: the width it "
                     "needs on one line and the width it is given",
             .rules = {"presentation.widths", "text.standIn"},
             .subject = Subject::layout},
    CodeInfo{.code = "text.truncated",
             .severity = Severity::warning,
             .when = "a text was cut (with an ellipsis or lines dropped)",
             .rules = {"presentation.widths", "text.standIn"},
             .subject = Subject::layout},
    CodeInfo{.code = "text.shrunk",
             .severity = Severity::note,
             .when = "a text shrank within its own minimum scale factor and still fits",
             .rules = {"text.standIn"},
             .subject = Subject::layout},
    CodeInfo{
        .code = "text.nearThreshold",
        .severity = Severity::note,
        .when =
            "a line break, a shrink or a cut decided by less than 2 % of the width: a stand-in measured it, and the "
            "system font may decide the other way; not given when the system font itself measured (`--font-dir`)",
        .rules = {"text.standIn"},
        .subject = Subject::layout},
    CodeInfo{.code = "text.tallLines",
             .severity = Severity::note,
             .when =
                 "the phone's preferred languages (`--languages`) include one written in a script with taller "
                 "glyphs (Thai, Arabic, Devanagari, …): from 17.0 every line of text is as tall as it needs, before "
                 "17.0 lines keep the system font's height",
             .rules = {"text.typesettingLanguage", "text.tallScripts", "text.tallLineHeight"}},
    CodeInfo{.code = "text.missingGlyph",
             .severity = Severity::warning,
             .when = "a character no installed font has a glyph for (drawn as a box), with its code point; private-use "
                     "characters always, as the system font defines none",
             .rules = {"text.standIn"},
             .subject = Subject::layout},
    CodeInfo{.code = "island.inBetweenHeight",
             .severity = Severity::note,
             .when = "the expanded island is between a capsule (up to 88 pt) and a clearly tall rectangle (from 132 "
                     "pt), which the guidance advises against (`docs/island-model.md`)",
             .rules = {"island.inBetweenHeight", "island.cornerRadius"},
             .computedOnModel = true,
             .subject = Subject::design},
    CodeInfo{.code = "island.grows",
             .severity = Severity::note,
             .when = "the compact island widens to fit its content: by how much on each side",
             .rules = {"presentation.widths", "island.geometry"},
             .subject = Subject::layout},
    CodeInfo{.code = "island.cut",
             .severity = Severity::warning,
             .when = "compact content wider than even the widest compact island: it is laid out in that width and cut",
             .rules = {"presentation.widths", "island.geometry"},
             .subject = Subject::layout},
    CodeInfo{.code = "scenario.missingKey",
             .severity = Severity::error,
             .when = "a scenario file that cannot be played: a required key is missing",
             .rules = {"tool.scenarioFormat"}},
    CodeInfo{.code = "scenario.typeMismatch",
             .severity = Severity::error,
             .when = "a scenario file that cannot be played: a key holds the wrong type",
             .rules = {"tool.scenarioFormat"}},
    CodeInfo{.code = "scenario.invalidInstant",
             .severity = Severity::error,
             .when = "a scenario file that cannot be played: an instant that cannot be read",
             .rules = {"tool.scenarioFormat"}},
    CodeInfo{.code = "scenario.unknownKey",
             .severity = Severity::note,
             .when = "a scenario key that is not read",
             .rules = {"tool.scenarioFormat"}},
    CodeInfo{.code = "lifecycle.liveAfterEnd",
             .severity = Severity::warning,
             .when = "the offer ends while the views on show were built before it (`docs/lifecycle.md`); the span, and "
                     "a fix that is not already in the file",
             .rules = {"activity.rebuilds", "activity.staleMark"}},
    CodeInfo{.code = "lifecycle.endedWhileRunning",
             .severity = Severity::warning,
             .when = "the content is marked stale before the offer ends and nothing clears it in time, so the ended "
                     "form is shown over a running offer: in a timeline, and for a single push whose stale-date has "
                     "passed when it arrives; the span and the fix",
             .rules = {"activity.staleMark", "activity.rebuilds"}},
    CodeInfo{.code = "lifecycle.staleBeforeEnd",
             .severity = Severity::note,
             .when = "a single push's `stale-date` lies after its arrival but before the offer's end: unless an update "
                     "arrives first, the ended form shows early",
             .rules = {"activity.staleMark"}},
    CodeInfo{.code = "lifecycle.systemEndsFirst",
             .severity = Severity::warning,
             .when = "the active range ends more than 8 hours after the start (a timeline, or a start push): the "
                     "system ends the activity first",
             .rules = {"activity.activeLimit"}},
    CodeInfo{.code = "lifecycle.ignoredPush",
             .severity = Severity::warning,
             .when = "a push the device ignores, and why",
             .rules = {"push.timestampOrder", "push.events", "version.pushToStart"}},
    CodeInfo{.code = "lifecycle.repeatedPush",
             .severity = Severity::note,
             .when = "a push with the timestamp and content of the last one applied, as a retry sends it: ignored, and "
                     "nothing on screen changes",
             .rules = {"push.timestampEqual"}},
    CodeInfo{.code = "lifecycle.endedBySystem",
             .severity = Severity::note,
             .when = "a content state drawn after the system has ended an activity started with it at its offer's "
                     "start: gone from the Dynamic Island then, and from the lock screen 4 hours later (or now), as a "
                     "timeline from that start shows; `absent` names each picture not shown",
             .rules = {"activity.activeLimit", "activity.islandAtEnd", "activity.endedLinger"}},
    CodeInfo{.code = "lifecycle.lingers",
             .severity = Severity::note,
             .when = "how long the ended card stays on the lock screen",
             .rules = {"activity.endedLinger", "activity.dismissalDate"}},
    CodeInfo{
        .code = "a11y.contrast",
        .severity = Severity::warning,
        .otherwise = Severity::note,
        .otherwiseWhen = "where the surface's pixels are a model (Always-On, StandBy at night)",
        .when = "a text, or a graphic that carries meaning (the progress fill against its track, a filled circle, a "
                "symbol), below the contrast it needs against the pixels actually drawn behind it, after the surface's "
                "tints: 4.5:1 for text under 18 pt (14 pt bold), 3:1 for larger text and for graphics. Its subject "
                "(what a baseline accepts) is the pair of colours, `\"#ffffff on #2f7bff\"`, whatever text it sets",
        .rules = {"contrast.text", "contrast.largeText", "contrast.graphic"},
        .subject = Subject::design},
    CodeInfo{.code = "a11y.smallText",
             .severity = Severity::note,
             .when = "a text under 11 pt as shown (after any shrink), hard to read at a glance",
             .rules = {"text.smallest"},
             .subject = Subject::design},
    CodeInfo{.code = "device.notShown",
             .severity = Severity::note,
             .when = "a picture asked for that the device never shows: the island's on a phone without one (an alert "
                     "shows the banner instead), StandBy on an iPad or before 17.0, Always-On on a device without it, "
                     "the Smart Stack before 18.0 or for an iPad",
             .rules = {"push.alertPresents", "standby.devices", "version.standBy", "alwaysOn.devices",
                       "version.smartStack", "smartStack.pairedPhone"},
             .subject = Subject::layout},
    CodeInfo{.code = "render.noContent",
             .severity = Severity::note,
             .when = "an end push without `content-state` keeps the last content, which a single push does not give: "
                     "nothing is drawn",
             .rules = {"activity.endKeepsContent"}},
    CodeInfo{.code = "request.invalidJSON",
             .severity = Severity::error,
             .when = "the request is not JSON, or not UTF-8 (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.typeMismatch",
             .severity = Severity::error,
             .when = "a request key holds the wrong type (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.keyNotFound",
             .severity = Severity::error,
             .when = "the request has no document (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.unknownKey",
             .severity = Severity::error,
             .when = "a key no request has, with the nearest (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.instant",
             .severity = Severity::error,
             .when = "an instant that cannot be read (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.device",
             .severity = Severity::error,
             .when = "a device not known, with the nearest (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.systemVersion",
             .severity = Severity::error,
             .when = "a system version that cannot be read (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.layoutDirection",
             .severity = Severity::error,
             .when = "a layout direction other than ltr and rtl (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.appearance",
             .severity = Severity::error,
             .when = "an appearance other than dark and light (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.watch",
             .severity = Severity::error,
             .when = "a watch size other than the published case sizes (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.appName",
             .severity = Severity::error,
             .when = "an app's name that is empty, too long or not one line of text (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.backdrop",
             .severity = Severity::error,
             .when = "a backdrop other than plain, light-wallpaper, dark-wallpaper, home-screen and light-app "
                     "(`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.languages",
             .severity = Severity::error,
             .when = "preferred languages that are not language tags, or more than 16 (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.sentAs",
             .severity = Severity::error,
             .when = "a way a server sends a file other than written and compact (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.surfaces",
             .severity = Severity::error,
             .when = "a surface not known, with the nearest (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.presentation",
             .severity = Severity::error,
             .when = "a presentation not known, with the nearest (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.ignore",
             .severity = Severity::error,
             .when = "an ignore rule that cannot be read (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.format",
             .severity = Severity::error,
             .when = "an answer format other than json, png and svg (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.scale",
             .severity = Severity::error,
             .when = "a scale other than 1, 2 and 3 (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.tooLarge",
             .severity = Severity::error,
             .when = "the request is over the preview's limit (`docs/preview-api.md`)",
             .rules = {"tool.previewBodyLimit"},
             .refusal = true},
    CodeInfo{.code = "request.host",
             .severity = Severity::error,
             .when = "a Host that is not a loopback name (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.origin",
             .severity = Severity::error,
             .when = "an Origin that is not the server's own (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.method",
             .severity = Severity::error,
             .when = "a method the address does not take (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.notFound",
             .severity = Severity::error,
             .when = "no such address (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.length",
             .severity = Severity::error,
             .when = "a POST without a length (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.framing",
             .severity = Severity::error,
             .when = "a request whose framing is ambiguous or malformed (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.incomplete",
             .severity = Severity::error,
             .when = "a body that stops short (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.encoding",
             .severity = Severity::error,
             .when = "a compressed body (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.contentType",
             .severity = Severity::error,
             .when = "a body that is not JSON (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "request.refused",
             .severity = Severity::error,
             .when = "anything else the HTTP layer turns away (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "render.notShown",
             .severity = Severity::error,
             .when = "a picture asked for that is not shown at the instant (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "render.tooLarge",
             .severity = Severity::error,
             .when = "what a request would draw could never fit in the memory the preview draws with, with the figure "
                     "(`docs/preview-api.md`)",
             .rules = {"tool.previewDrawingMemory"},
             .refusal = true},
    CodeInfo{.code = "server.busy",
             .severity = Severity::error,
             .when = "every worker is busy, or the memory the request would draw with is lent to others now: try again "
                     "(`docs/preview-api.md`)",
             .rules = {"tool.previewRequests", "tool.previewDrawingMemory"},
             .refusal = true},
    CodeInfo{.code = "server.failed",
             .severity = Severity::error,
             .when = "the server could not answer: the reason (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "save.conflict",
             .severity = Severity::error,
             .when = "the page's Save was made from a version of the served file that has changed since: nothing is "
                     "saved (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "save.failed",
             .severity = Severity::error,
             .when = "the served file could not be replaced (no longer a regular file, another user's, a full disk): "
                     "nothing is saved, and the page keeps the text (`docs/preview-api.md`)",
             .rules = {"tool.previewRequests"},
             .refusal = true},
    CodeInfo{.code = "compare.differs",
             .severity = Severity::error,
             .when = "a picture differs from its golden beyond the tolerance, with the box that holds every differing "
                     "pixel (`docs/ci.md`)",
             .rules = {"tool.imageCompare"}},
    CodeInfo{.code = "compare.sizeMismatch",
             .severity = Severity::error,
             .when = "a picture and its golden differ in size (`docs/ci.md`)",
             .rules = {"tool.imageCompare"}},
    CodeInfo{.code = "compare.missing",
             .severity = Severity::error,
             .when = "an expected picture with no actual one (`docs/ci.md`)",
             .rules = {"tool.imageCompare"}},
    CodeInfo{.code = "compare.extra",
             .severity = Severity::error,
             .when = "an actual picture with no expected one (`docs/ci.md`)",
             .rules = {"tool.imageCompare"}},
    CodeInfo{.code = "compare.unreadable",
             .severity = Severity::error,
             .when = "a file that is not a PNG, or cannot be read, with the reason (`docs/ci.md`)",
             .rules = {"tool.imageCompare"}},
    CodeInfo{.code = "baseline.stale",
             .severity = Severity::note,
             .when = "a baseline entry that no finding of the run gives any more",
             .rules = {"tool.acceptance"}},
    CodeInfo{.code = "input.unreadable",
             .severity = Severity::error,
             .when = "one of several files checked in one run cannot be read (missing, not a regular file, not "
                     "allowed); the others are still checked, and the run exits 66 (`docs/ci.md`)",
             .rules = {"tool.inputLimit"}},
};

// A code of the table, with the severity its finding is given: the table's,
// or its other one (`otherwise()`). Compared by code alone.
class Code {
public:
  constexpr std::string_view id() const { return info_->code; }
  constexpr Severity severity() const { return severity_; }
  constexpr const CodeInfo& info() const { return *info_; }
  // The code at its other severity; a code that has none does not build.
  consteval Code otherwise() const {
    if (!info_->otherwise) throw "this code has no other severity in the registry";
    return Code(info_, *info_->otherwise);
  }
  friend constexpr bool operator==(const Code& a, const Code& b) { return a.info_ == b.info_; }

private:
  constexpr Code(const CodeInfo* info, Severity severity) : info_(info), severity_(severity) {}
  friend consteval Code code(std::string_view id);
  friend constexpr Code runtimeCode(const CodeInfo& info, Severity severity);
  const CodeInfo* info_;
  Severity severity_;
};

// The code named `id`, checked as the program is compiled.
consteval Code code(std::string_view id) {
  for (const CodeInfo& c : codeTable) {
    if (c.code == id) return Code(&c, c.severity);
  }
  throw "not a finding code of the registry (simulator/findings/codes.hpp)";
}

// A code read at run time (a baseline's entry, a finding read back), at one
// of the severities the table gives it.
constexpr Code runtimeCode(const CodeInfo& info, Severity severity) {
  return Code(&info,
              severity == info.severity || (info.otherwise && severity == *info.otherwise) ? severity : info.severity);
}

constexpr std::span<const CodeInfo> codeRegistry() { return codeTable; }
// None for a code the registry does not hold.
const CodeInfo* findCode(std::string_view code);

} // namespace simulator
