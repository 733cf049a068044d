#pragma once

#include "platform/host/activity.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/version.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// The rulebook: every platform rule, limit and version gate the simulator
// applies, each once, as a row with its value and where it comes from. A row
// either names the public page that states it, with the fact in our own
// words, or is a model: no page states it, and the row gives the reasoning.
// The constants below read their values from the rows, so a value cannot
// differ from the one `offer-activity rules` prints and docs/device-rules.md
// lists. The devices' figures sit beside them in the device table, row by
// row with their sources (simulator/device/device.cpp).
namespace simulator::rules {

using platform::system::OperatingSystemVersion;

// The public pages the rows cite, each spelt once.
namespace pages {
inline constexpr std::string_view higLiveActivities =
    "https://developer.apple.com/design/human-interface-guidelines/live-activities";
inline constexpr std::string_view higTypography =
    "https://developer.apple.com/design/human-interface-guidelines/typography";
inline constexpr std::string_view higAlwaysOn =
    "https://developer.apple.com/design/human-interface-guidelines/always-on";
inline constexpr std::string_view higLayout = "https://developer.apple.com/design/human-interface-guidelines/layout";
inline constexpr std::string_view higWidgets = "https://developer.apple.com/design/human-interface-guidelines/widgets";
// "Bring your Live Activity to Apple Watch" (WWDC24).
inline constexpr std::string_view watchLiveActivity = "https://developer.apple.com/videos/play/wwdc2024/10068/";
// "Use the Always On feature with your Apple Watch".
inline constexpr std::string_view watchAlwaysOn = "https://support.apple.com/HT210428";
inline constexpr std::string_view activityKit = "https://developer.apple.com/documentation/activitykit";
inline constexpr std::string_view activityKitUpdates = "https://developer.apple.com/documentation/updates/activitykit";
inline constexpr std::string_view customViews =
    "https://developer.apple.com/documentation/activitykit/creating-custom-views-for-live-activities";
inline constexpr std::string_view displayingLiveData =
    "https://developer.apple.com/documentation/activitykit/displaying-live-data-with-live-activities";
inline constexpr std::string_view pushUpdates =
    "https://developer.apple.com/documentation/activitykit/"
    "starting-and-updating-live-activities-with-activitykit-push-notifications";
inline constexpr std::string_view staleDate =
    "https://developer.apple.com/documentation/activitykit/activitycontent/staledate";
inline constexpr std::string_view isStale =
    "https://developer.apple.com/documentation/widgetkit/activityviewcontext/isstale";
inline constexpr std::string_view updateWithTimestamp =
    "https://developer.apple.com/documentation/activitykit/activity/update(_:alertconfiguration:timestamp:)";
inline constexpr std::string_view endActivity =
    "https://developer.apple.com/documentation/activitykit/activity/end(_:dismissalpolicy:)";
inline constexpr std::string_view dismissalDefault =
    "https://developer.apple.com/documentation/activitykit/activityuidismissalpolicy/default";
inline constexpr std::string_view contentStateLimit =
    "https://developer.apple.com/documentation/activitykit/activityattributes/contentstate";
inline constexpr std::string_view decodeIfPresent =
    "https://developer.apple.com/documentation/swift/keyeddecodingcontainer/decodeifpresent(_:forkey:)";
inline constexpr std::string_view apnsRequests =
    "https://developer.apple.com/documentation/usernotifications/sending-notification-requests-to-apns";
inline constexpr std::string_view apnsResponses =
    "https://developer.apple.com/documentation/usernotifications/handling-notification-responses-from-apns";
inline constexpr std::string_view apnsTokens =
    "https://developer.apple.com/documentation/usernotifications/establishing-a-token-based-connection-to-apns";
inline constexpr std::string_view meetActivityKit = "https://developer.apple.com/videos/play/wwdc2023/10184/";
inline constexpr std::string_view pushToken =
    "https://developer.apple.com/documentation/activitykit/activity/pushtoken";
inline constexpr std::string_view globalMaximum =
    "https://developer.apple.com/documentation/activitykit/activityauthorizationerror/globalmaximumexceeded";
// The platform's staff, answering on its developer forums.
inline constexpr std::string_view forumTokenUpdates = "https://developer.apple.com/forums/thread/675879";
inline constexpr std::string_view forumDelayedUnregistered = "https://developer.apple.com/forums/thread/670868";
inline constexpr std::string_view forumStartBudget = "https://developer.apple.com/forums/thread/799505";
inline constexpr std::string_view forumUpdateBudget = "https://developer.apple.com/forums/thread/747624";
inline constexpr std::string_view fonts = "https://developer.apple.com/fonts/";
inline constexpr std::string_view uiTypography = "https://developer.apple.com/videos/play/wwdc2020/10175/";
inline constexpr std::string_view systemDesign =
    "https://developer.apple.com/documentation/uikit/uifontdescriptor/systemdesign/default";
inline constexpr std::string_view typesettingLanguage =
    "https://developer.apple.com/documentation/swiftui/typesettinglanguage/automatic";
// An answer on Apple's developer forums, not the documentation: a Live
// Activity update's timestamp more than eight hours ahead is dropped.
inline constexpr std::string_view forumsTimestampAhead = "https://developer.apple.com/forums/thread/776165";
inline constexpr std::string_view jsonByteOrderMark = "https://www.rfc-editor.org/rfc/rfc8259#section-8.1";
inline constexpr std::string_view wcagContrast = "https://www.w3.org/WAI/WCAG22/Understanding/contrast-minimum.html";
inline constexpr std::string_view wcagNonText = "https://www.w3.org/WAI/WCAG22/Understanding/non-text-contrast.html";
} // namespace pages

// How a row's value reads: a version, a span of time, a count of bytes, …;
// `text` rows say their value in words.
enum class Unit { version, seconds, bytes, points, ratio, factor, share, count, status, text };

struct Rule {
  std::string_view id;   // "activity.activeLimit": what findings and tests name
  std::string_view what; // what the rule is about
  double amount = 0;
  Unit unit = Unit::text;
  OperatingSystemVersion version = {};
  std::string_view words = {}; // a text row's value
  // The page that states it; none when the row is a model.
  std::string_view source = {};
  // The fact the page states, in our words; or, for a model, why we chose it.
  std::string_view basis = {};
  // The tool's own bound, not a claim about the device: no page, and no model
  // of the phone either.
  bool tool = false;
  constexpr bool model() const { return source.empty() && !tool; }
};

inline constexpr std::array table{
    // What the system runs.
    Rule{.id = "version.liveActivities",
         .what = "the first iPhone system that shows Live Activities",
         .unit = Unit::version,
         .version = {16, 1, 0},
         .source = pages::activityKit,
         .basis = "The framework that starts and shows Live Activities is available from iOS 16.1; earlier systems "
                  "have no Live Activities at all."},
    Rule{.id = "version.liveActivitiesOnIPad",
         .what = "the first iPad system that shows Live Activities",
         .unit = Unit::version,
         .version = {17, 0, 0},
         .source = pages::meetActivityKit,
         .basis = "The framework's interface exists on iPadOS 16.1, but iPad shows Live Activities only from "
                  "iPadOS 17, which the session introducing that release announces as new."},
    Rule{.id = "version.staleDate",
         .what = "the first system with a stale date and the views' stale mark",
         .unit = Unit::version,
         .version = {16, 2, 0},
         .source = pages::isStale,
         .basis = "The view context's stale flag, and the content's stale date behind it, exist from 16.2; before "
                  "it a context has no stale mark."},
    Rule{.id = "version.pushToStart",
         .what = "the first system on which a push can start an activity",
         .unit = Unit::version,
         .version = {17, 2, 0},
         .source = pages::pushUpdates,
         .basis = "Systems up to 17.1 can update and end an activity by push but not start one; a start push needs "
                  "17.2."},
    Rule{.id = "version.pushChannel",
         .what = "the first system that reads a start push's input-push-token and input-push-channel",
         .unit = Unit::version,
         .version = {18, 0, 0},
         .source = pages::pushUpdates,
         .basis = "Both keys of a start push are read from 18.0: from then on a start by push gives the app the "
                  "new activity's push token only when it asks with input-push-token 1. Before, the system hands it "
                  "the token as it starts the activity and wakes the app; a start that names a channel does not "
                  "start the activity."},
    Rule{.id = "version.standBy",
         .what = "the first system with StandBy",
         .unit = Unit::version,
         .version = {17, 0, 0},
         .source = pages::meetActivityKit,
         .basis = "StandBy, and Live Activities in it, arrive with iOS 17."},
    Rule{.id = "version.smartStack",
         .what = "the first system whose paired watch shows Live Activities in its Smart Stack",
         .unit = Unit::version,
         .version = {18, 0, 0},
         .source = pages::higLiveActivities,
         .basis = "From iOS 18 with watchOS 11, a paired watch shows the phone's Live Activities in the Smart Stack."},

    Rule{.id = "version.macMenuBar",
         .what = "the first iPhone system whose activities a paired Mac shows in its menu bar",
         .unit = Unit::version,
         .version = {26, 0, 0},
         .source = pages::activityKitUpdates,
         .basis = "The framework's notes for the June 2025 releases (iOS 26 and macOS 26) say Live Activities now "
                  "appear by themselves in the menu bar of the Mac; the framework's overview says a Mac shows them "
                  "there."},
    Rule{.id = "version.carPlay",
         .what = "the first iPhone system whose activities CarPlay shows",
         .unit = Unit::version,
         .version = {26, 0, 0},
         .source = pages::activityKitUpdates,
         .basis = "The same notes for the June 2025 releases (iOS 26) say Live Activities now appear by themselves "
                  "in CarPlay."},

    // The activity's life.
    Rule{.id = "activity.activeLimit",
         .what = "how long an activity stays active before the system ends it",
         .amount = 8 * 3600,
         .unit = Unit::seconds,
         .source = pages::displayingLiveData,
         .basis = "An activity is active for at most eight hours unless it is ended sooner; then the system ends it "
                  "and takes it out of the Dynamic Island."},
    Rule{.id = "activity.endedLinger",
         .what = "how long an ended activity stays on the lock screen without a dismissal date",
         .amount = 4 * 3600,
         .unit = Unit::seconds,
         .source = pages::dismissalDefault,
         .basis = "With the default dismissal, an ended activity stays on the lock screen for up to four hours; so "
                  "twelve hours after its start at the most."},
    Rule{.id = "activity.islandAtEnd",
         .what = "when an ended activity leaves the Dynamic Island",
         .words = "at once",
         .source = pages::higLiveActivities,
         .basis = "The Dynamic Island drops an activity as soon as it ends; the lock screen and the watch keep it."},
    Rule{.id = "activity.dismissalDate",
         .what = "when an end push's dismissal-date removes the ended activity",
         .words = "at the dismissal-date, at most four hours after the end; at once when it has passed",
         .source = pages::pushUpdates,
         .basis = "A dismissal-date within the four hours after the end sets when the activity leaves the lock "
                  "screen; one already past removes it as soon as it ends."},
    Rule{.id = "activity.endKeepsContent",
         .what = "what an end push without content-state keeps",
         .words = "the last content, with its stale date",
         .basis = "The documentation makes the end's content optional and only advises sending the final one. The "
                  "content the activity shows is one value (state, stale date, relevance); with no new one, the "
                  "model keeps the whole of the last, its stale date included."},
    Rule{.id = "activity.rebuilds",
         .what = "when the host asks the views anew",
         .words = "at the start, at each push applied, when the stale mark changes, and at the end",
         .basis = "Not documented: the instants at which the framework observably hands the views new content or a "
                  "new context. Between them only the countdown and the bar move."},
    Rule{.id = "activity.staleMark",
         .what = "when the content is marked stale",
         .words = "once its stale date has passed",
         .source = pages::staleDate,
         .basis = "When the clock reaches the content's stale date, the system considers the activity out of date "
                  "and the views' context says so."},

    // A push as the device reads it.
    Rule{.id = "push.sizeLimit",
         .what = "the largest push payload the push service takes",
         .amount = 4096,
         .unit = Unit::bytes,
         .source = pages::apnsRequests,
         .basis = "The body of a notification request (its JSON payload, uncompressed) may be at most 4,096 bytes; "
                  "the service refuses a larger one."},
    Rule{.id = "push.sizeCount",
         .what = "what the payload limit counts",
         .words = "the bytes sent: a file as written, spacing and all, unless the server re-encodes it compactly",
         .source = pages::apnsRequests,
         .basis = "The service counts the body it receives, and a server sends what its encoder wrote: Python's "
                  "json.dumps and httpx's json= keep \", \" and \": \", a file sent as it is keeps its spacing. "
                  "Only a server that re-encodes the document (--sent-as compact, or sentAs in offer-activity.json "
                  "beside the baseline) sends it without the spacing outside strings."},
    Rule{.id = "state.sizeLimit",
         .what = "the largest encoded content state",
         .amount = 4096,
         .unit = Unit::bytes,
         .source = pages::contentStateLimit,
         .basis = "The dynamic data a content state encodes to may not exceed 4 KB."},
    Rule{.id = "push.events",
         .what = "the events a Live Activity push names",
         .words = "\"start\", \"update\", \"end\"",
         .source = pages::pushUpdates,
         .basis = "The push's event is start, update or end; each carries the keys its section lists."},
    Rule{.id = "push.startKeys",
         .what = "what a start push must carry",
         .words = "attributes-type, attributes, content-state and an alert",
         .source = pages::pushUpdates,
         .basis = "A start push names the attributes type, gives the static attributes and the first content "
                  "state, and must alert the person."},
    Rule{.id = "push.timestampOrder",
         .what = "which pushes are applied",
         .words = "only one newer than the last applied",
         .source = pages::updateWithTimestamp,
         .basis = "An update whose timestamp is older than one already applied, by the app or by a push, is "
                  "ignored, so the newest data is what shows."},
    Rule{.id = "push.timestampEqual",
         .what = "a push whose timestamp equals the last applied one",
         .words = "ignored",
         .basis = "The documentation speaks only of older timestamps; a push with the same one is taken for a "
                  "repeat of the last and changes nothing."},
    Rule{.id = "push.timestampLead",
         .what = "how far ahead of its arrival a push's timestamp may be",
         .amount = 8 * 3600,
         .unit = Unit::seconds,
         .source = pages::forumsTimestampAhead,
         .basis = "An answer on the developer forums (not the documentation): a push whose timestamp is more than "
                  "eight hours ahead, an activity's longest active life, is dropped; and the device keeps the newest "
                  "timestamp it applied, so were one applied, every true one after it would be ignored as older."},
    Rule{.id = "push.dateTolerance",
         .what = "how far apart two instants may be and still be meant as one",
         .amount = 1,
         .unit = Unit::seconds,
         .basis = "Encoders write fractions of a second (Swift's writes a stale-date 123 ms before the end it "
                  "was computed from); instants within a second of each other are the same instant to a reader."},
    Rule{.id = "push.dateBeyondLife",
         .what = "how far after a push's arrival a date it carries can still take effect",
         .amount = 12 * 3600,
         .unit = Unit::seconds,
         .basis = "An activity is active for at most 8 h (activity.activeLimit) and stays ended for at most 4 h "
                  "more (activity.endedLinger): a stale-date later than that after the push arrives can never mark "
                  "anything, which is never what a server means (an uninitialised double, 1e300, reads so)."},
    Rule{.id = "push.byteOrderMark",
         .what = "a byte order mark before the JSON",
         .words = "must not be sent",
         .source = pages::jsonByteOrderMark,
         .basis = "RFC 8259 section 8.1: an implementation must not add a byte order mark to the beginning of a "
                  "networked JSON text; a reader may ignore one, and the tool reads past it, but a server should "
                  "not send it."},
    Rule{.id = "push.staleDateReplaces",
         .what = "what an update does to the stale date",
         .words = "sets the push's own, or none",
         .basis = "Each update carries a whole new content, whose stale date is the one the push gives; an update "
                  "without one leaves the content with none."},
    Rule{.id = "push.unixDates",
         .what = "how a push writes its dates",
         .words = "UNIX seconds in aps; seconds since 2001 inside content-state",
         .source = pages::pushUpdates,
         .basis = "The aps dates (timestamp, stale-date, dismissal-date) are seconds since 1970; the content state "
                  "must decode with the default decoder, whose dates are seconds since 2001-01-01."},
    Rule{.id = "push.epochWindow",
         .what = "how far from now a date must lie to be taken for another epoch's",
         .amount = 5 * 365.25 * 86400,
         .unit = Unit::seconds,
         .basis = "No real offer runs for five years, and the two epochs are 31 years apart: a date that far off "
                  "which lands near now in the other epoch was written in it."},
    Rule{.id = "push.alertShown",
         .what = "an alert the device shows",
         .words = "a dictionary with a title and a body",
         .source = pages::pushUpdates,
         .basis = "The alert of a Live Activity push is a dictionary of title, body and sound, each text or a "
                  "localised key; the device shows no alert without the title and the body."},
    Rule{.id = "push.alertPresents",
         .what = "what an update with an alert shows",
         .words = "the expanded island; the lock-screen view as a banner where there is no island",
         .source = pages::displayingLiveData,
         .basis = "An alerting update lights the screen and shows the expanded presentation, or, on a device without "
                  "a Dynamic Island, the lock-screen presentation as a banner."},
    Rule{.id = "push.alertShownFor",
         .what = "how long an update's alert stays up",
         .amount = 5,
         .unit = Unit::seconds,
         .basis = "The documentation says only that it shows briefly; five seconds is how long a notification banner "
                  "stays before it retracts."},
    Rule{.id = "push.unknownKeys",
         .what = "keys the device does not read",
         .words = "ignored",
         .basis = "The device reads the documented aps keys and decodes the content state by its own keys; any "
                  "other key is passed over, as the default decoder passes over keys it is not asked for."},
    Rule{.id = "push.nullIsAbsent",
         .what = "a key whose value is null",
         .words = "read as absent",
         .source = pages::decodeIfPresent,
         .basis = "Decoding an optional value gives none when the key is absent or holds null."},
    Rule{.id = "push.contentStateDecodes",
         .what = "a push's content-state",
         .words = "decoded by the app's content-state type, or the push is dropped",
         .source = pages::pushUpdates,
         .basis = "The content state must match the app's content-state type and decode with the default decoding; "
                  "one that does not decode is not applied."},
    Rule{.id = "push.booleanAsNumber",
         .what = "true or false where a number goes",
         .words = "read as 1 or 0",
         .basis = "The platform's JSON reader turns a boolean into a number when a number is asked for."},
    Rule{.id = "push.duplicateKeys",
         .what = "a key written twice in one object",
         .words = "the last is read",
         .basis = "JSON leaves it to the reader which of the two it keeps; readers keep one silently, and which one "
                  "the server meant cannot be known."},
    Rule{.id = "push.apsOnly",
         .what = "where the device reads a Live Activity push",
         .words = "only in the \"aps\" dictionary",
         .source = pages::pushUpdates,
         .basis = "Every Live Activity key sits inside aps; keys beside it are the app's own data."},

    Rule{.id = "view.timerRange",
         .what = "what the countdown and the bar count over",
         .words = "the active range the content gives",
         .basis = "The platform's timer text and progress view count over a range of two dates; one whose start is "
                  "after its end is empty, so both sit at their end."},
    Rule{.id = "text.controlCharacters",
         .what = "a control or format character in a text",
         .words = "drawn as nothing",
         .basis = "Text drawing gives control characters and format characters (U+200B, U+2060, U+FEFF and the "
                  "rest of Unicode's Cf) no glyph and no width; what a server meant by one is lost, and a text of "
                  "nothing else draws as an empty one, which trimming whitespace does not catch."},
    // The push service's provider interface, as a server meets it.
    Rule{.id = "service.path",
         .what = "where a server sends a push",
         .words = "POST /3/device/<device token>",
         .source = pages::apnsRequests,
         .basis = "A notification is one HTTP/2 POST whose path is /3/device/ followed by the device token in "
                  "hexadecimal; the body is the JSON payload."},
    Rule{.id = "service.protocol",
         .what = "how a server connects",
         .words = "HTTP/2 over TLS 1.2 or later",
         .source = pages::apnsRequests,
         .basis = "The provider interface speaks HTTP/2 over a TLS connection; one connection carries many "
                  "requests at once, each on its own stream."},
    Rule{.id = "service.pushType",
         .what = "the apns-push-type of a Live Activity push",
         .words = "liveactivity",
         .source = pages::pushUpdates,
         .basis = "An ActivityKit push sets apns-push-type to liveactivity."},
    Rule{.id = "service.topicSuffix",
         .what = "the apns-topic of a Live Activity push",
         .words = "<bundle id>.push-type.liveactivity",
         .source = pages::pushUpdates,
         .basis = "An ActivityKit push names the app's bundle identifier followed by .push-type.liveactivity as "
                  "its topic."},
    Rule{.id = "service.priorities",
         .what = "the apns-priority values of a Live Activity push",
         .words = "5 or 10 (10 when left out)",
         .source = pages::pushUpdates,
         .basis = "An ActivityKit push is sent with priority 5, delivered as power allows, or 10, delivered at "
                  "once; the service takes 10 when the header is left out."},
    Rule{.id = "service.apnsId",
         .what = "the form of apns-id",
         .words = "a canonical UUID, 8-4-4-4-12 hexadecimal digits",
         .source = pages::apnsRequests,
         .basis = "apns-id is a canonical UUID in five groups of hexadecimal digits; left out, the service makes "
                  "one, and the answer carries it either way."},
    Rule{.id = "service.expiration",
         .what = "the form of apns-expiration",
         .words = "UNIX seconds; 0: deliver once or not at all",
         .source = pages::apnsRequests,
         .basis = "apns-expiration is a UNIX time in seconds after which the service stops trying to deliver; 0 "
                  "means it tries once and does not store the notification."},
    Rule{.id = "service.collapseIdLimit",
         .what = "the longest apns-collapse-id",
         .amount = 64,
         .unit = Unit::bytes,
         .source = pages::apnsRequests,
         .basis = "The collapse identifier may be at most 64 bytes."},
    Rule{.id = "service.tokenAlgorithm",
         .what = "how a provider token is signed",
         .words = "ES256 (ECDSA with P-256 and SHA-256), with kid and iss",
         .source = pages::apnsTokens,
         .basis = "The provider token is a JSON Web Token whose header names the algorithm ES256 and the 10-character "
                  "key identifier (kid), and whose claims name the team (iss) and when it was made (iat), signed "
                  "with the key the developer account issued."},
    Rule{.id = "service.tokenMaxAge",
         .what = "the oldest provider token the service takes",
         .amount = 3600,
         .unit = Unit::seconds,
         .source = pages::apnsTokens,
         .basis = "The service refuses a request whose token's iat is more than one hour old."},
    Rule{.id = "service.tokenRefresh",
         .what = "the shortest time between new provider tokens",
         .amount = 1200,
         .unit = Unit::seconds,
         .source = pages::apnsTokens,
         .basis = "A new token more often than once every 20 minutes is an error the service reports."},
    Rule{.id = "service.unregisteredTimestamp",
         .what = "what a 410 answer adds",
         .words = "timestamp: milliseconds since 1970 when the token stopped being valid",
         .source = pages::apnsResponses,
         .basis = "An answer saying the token is no longer valid carries the time, in milliseconds since the UNIX "
                  "epoch, at which the service learned so."},
    Rule{.id = "service.priorities1",
         .what = "apns-priority 1",
         .words = "taken, and delivered as a priority-5 push",
         .source = pages::apnsRequests,
         .basis = "The sending page documents 1 beside 5 and 10: the device's power comes before everything else and "
                  "the push does not wake it. The Live Activity page speaks only of 5 and 10, so the stand-in takes 1 "
                  "as the service does and the phone treats it as a low-priority push, outside any budget."},
    Rule{.id = "service.tokenUpdatesLock",
         .what = "a connection after TooManyProviderTokenUpdates",
         .words = "refused with the same answer until a new token would be taken (20 minutes after the last)",
         .source = pages::forumTokenUpdates,
         .basis = "The platform's staff say that once a connection has changed its provider token too often it stays "
                  "unusable until enough time has passed that a new token would not trigger the error again; the "
                  "stand-in answers every request on it so, the old token's too, until 20 minutes after the token "
                  "it last took (rule service.tokenRefresh)."},
    Rule{.id = "service.reorder",
         .what = "the order in which accepted pushes reach the phone",
         .words = "as accepted; with --reorder WINDOW, each within WINDOW of its arrival, in an order drawn at random",
         .basis = "The sending page says the service may reorder notifications sent to one token, with no figure. "
                  "The model holds each push for a time drawn evenly from the window, so pushes closer together "
                  "than the window may cross; the phone receives each when its time comes, and the recording says "
                  "so."},
    Rule{.id = "service.storeOffline",
         .what = "pushes for a phone that is offline",
         .words = "stored until apns-expiration (0: not stored), one per app, the latest; delivered when it is back",
         .source = pages::apnsRequests,
         .basis = "The service stores a notification it cannot deliver until the date apns-expiration gives (at most "
                  "30 days); with 0 it does not store it at all. It keeps one notification per bundle identifier, "
                  "in most cases the latest, and delivers it when the device is next online. The stand-in keeps "
                  "the latest always; apns-collapse-id groups what a person is shown, not what is stored."},
    Rule{.id = "service.delayedUnregistered",
         .what = "when a token whose activity left the phone is answered 410",
         .words = "at once; with --gone-after DURATION, that long after",
         .basis = "The platform's staff say a token is refused some undocumented time after it stops being valid, "
                  "on a schedule that changes, to protect the user's privacy (forum thread 670868). The model answers "
                  "200 for the set time, the phone receiving nothing."},
    Rule{.id = "service.throttling",
         .what = "the phone's budget for priority-10 updates",
         .words = "off; with --priority-budget N/PERIOD, past N in any PERIOD a priority-10 update is not applied",
         .basis = "The service's staff say each device has an update budget for priority-10 Live Activity pushes, "
                  "undocumented and subject to change (forum thread 747624); priority 5 does not draw on it. The "
                  "model counts priority-10 updates and ends per app over a sliding period and drops those past the "
                  "budget, as a throttled phone does not show them in time."},
    Rule{.id = "service.startBudget",
         .what = "the phone's budget for starts by push",
         .words = "off; with --start-budget N/PERIOD, past N in any PERIOD a start by push does not start",
         .basis = "The platform's staff describe a fixed on-device budget: after about 10 starts by push in a short "
                  "time the phone logs that the push-to-start budget is exceeded and starts no activity (forum "
                  "thread 799505); the period is not given. The model counts starts per app over a sliding period."},
    Rule{.id = "service.tokenRotation",
         .what = "an activity's update token changing",
         .words = "never by itself; with --rotate-token after=N or every=DURATION, a new one, the old refused 410 "
                  "ExpiredToken",
         .source = pages::pushToken,
         .basis = "The push token of a Live Activity may change over time; the app receives the new one and the "
                  "server is to drop the old. When, and what the service answers the old one, are not published: "
                  "the model changes it after the given pushes or time and answers the old one 410 ExpiredToken "
                  "(the device token has expired)."},
    Rule{.id = "activity.ongoingLimit",
         .what = "the activities on the phone at once",
         .amount = 5,
         .unit = Unit::count,
         .basis = "The framework refuses a start once the device holds the most ongoing Live Activities it takes "
                  "(its error globalMaximumExceeded), with no figure; five is what teams report. A start past it "
                  "starts nothing, and the phone says so."},
    Rule{.id = "reason.BadCollapseId",
         .what = "apns-collapse-id over its limit",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The collapse identifier is longer than the service allows."},
    Rule{.id = "reason.MissingDeviceToken",
         .what = "a path with no device token",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The device token is not given in the request's path."},
    Rule{.id = "reason.BadDeviceToken",
         .what = "a device token the service does not know",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The token in the path is not valid for the service (or not for this environment)."},
    Rule{.id = "reason.BadExpirationDate",
         .what = "apns-expiration that is not a time",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The apns-expiration value cannot be used."},
    Rule{.id = "reason.BadMessageId",
         .what = "apns-id that is not a UUID",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The apns-id value cannot be used."},
    Rule{.id = "reason.BadPriority",
         .what = "apns-priority not among the values taken",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The apns-priority value cannot be used."},
    Rule{.id = "reason.BadTopic",
         .what = "apns-topic not of the form the push type needs",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The apns-topic value cannot be used."},
    Rule{.id = "reason.DeviceTokenNotForTopic",
         .what = "a device token of another app",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The device token does not belong to the topic named."},
    Rule{.id = "reason.DuplicateHeaders",
         .what = "a header sent twice",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "One or more headers appear more than once."},
    Rule{.id = "reason.InvalidPushType",
         .what = "apns-push-type missing or not one the stand-in carries",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The apns-push-type value cannot be used. The stand-in carries Live Activity pushes only, so it "
                  "answers this for any other type as well."},
    Rule{.id = "reason.MissingTopic",
         .what = "no apns-topic",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The topic is required (always, for token-based connections), and it is missing."},
    Rule{.id = "reason.PayloadEmpty",
         .what = "a push with no body",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The message payload is empty."},
    Rule{.id = "reason.TopicDisallowed",
         .what = "a topic this provider may not push to",
         .amount = 400,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "Pushing to this topic is not allowed; here, a topic of another app than --bundle-id names."},
    Rule{.id = "reason.ExpiredProviderToken",
         .what = "a provider token over its age",
         .amount = 403,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The provider token is stale; a new one is to be made."},
    Rule{.id = "reason.InvalidProviderToken",
         .what = "a provider token that is not valid",
         .amount = 403,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The provider token is not valid, or its signature cannot be verified."},
    Rule{.id = "reason.MissingProviderToken",
         .what = "no provider token",
         .amount = 403,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "Neither a certificate nor an authorization header authenticates the request; the stand-in "
                  "takes no client certificates."},
    Rule{.id = "reason.BadPath",
         .what = "a path that is not /3/device/<token>",
         .amount = 404,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The request path cannot be used."},
    Rule{.id = "reason.MethodNotAllowed",
         .what = "a method other than POST",
         .amount = 405,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "Only POST is supported."},
    Rule{.id = "reason.Unregistered",
         .what = "a token whose activity has gone",
         .amount = 410,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The device token is no longer active for the topic; the answer says since when."},
    Rule{.id = "reason.ExpiredToken",
         .what = "a device token that has expired",
         .amount = 410,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The device token has expired; like Unregistered, it is not to be retried. Here: an activity's "
                  "update token after it was replaced (rule service.tokenRotation), or one refused on demand."},
    Rule{.id = "reason.PayloadTooLarge",
         .what = "a body over the payload limit",
         .amount = 413,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The payload is larger than the service takes (rule push.sizeLimit)."},
    Rule{.id = "reason.TooManyProviderTokenUpdates",
         .what = "provider tokens changed too often",
         .amount = 429,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The provider token was updated too often (rule service.tokenRefresh)."},
    Rule{.id = "reason.TooManyRequests",
         .what = "too many requests for one device token",
         .amount = 429,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "Too many requests were made in a row to the same device token; it may be retried after a delay. "
                  "The stand-in gives it only on demand (--inject)."},
    Rule{.id = "reason.InternalServerError",
         .what = "the service failed",
         .amount = 500,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "An internal server error. The stand-in gives it on demand (--inject), and when it fails itself."},
    Rule{.id = "reason.ServiceUnavailable",
         .what = "the service is unavailable",
         .amount = 503,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The service is unavailable. The stand-in gives it on demand (--inject), and before taking a push "
                  "it has no room to apply or record, so nothing it accepted is lost."},
    Rule{.id = "reason.Shutdown",
         .what = "the server is shutting down",
         .amount = 503,
         .unit = Unit::status,
         .source = pages::apnsResponses,
         .basis = "The server is shutting down and unavailable; also the reason a GOAWAY frame's data may give when "
                  "the service closes a connection. On demand only (--inject)."},
    Rule{.id = "tool.pushStreams",
         .what = "the streams the push service takes at once on one connection",
         .amount = 128,
         .unit = Unit::count,
         .basis = "Said in the connection's settings, so a client waits rather than being refused; a load of 8 "
                  "connections of 16 streams each is well within it. The real service's figure is its own.",
         .tool = true},
    Rule{.id = "tool.pushIdle",
         .what = "how long the push service keeps a connection that sends no request",
         .amount = 300,
         .unit = Unit::seconds,
         .basis = "Clients keep their connection open between pushes; one that has sent no request whole for this "
                  "long is said goodbye to with GOAWAY and closed, whatever streams it holds open, so a forgotten "
                  "client does not hold its buffers for ever.",
         .tool = true},
    Rule{.id = "tool.pushStall",
         .what = "how long a stream of the push service may stand still",
         .amount = 10,
         .unit = Unit::seconds,
         .basis = "A client sends a push's headers and body at once and reads the answer as it comes. A stream "
                  "whose request has not arrived whole this long after it began, or whose answer has not been taken "
                  "this long after it was given, is reset; a connection whose peer has not taken what it was sent "
                  "this long after it was sent is closed. A request begun and never finished, however slowly its "
                  "bytes trickle, holds neither a stream nor the connection.",
         .tool = true},
    Rule{.id = "tool.pushHandshake",
         .what = "how long a TLS handshake with the push service may take",
         .amount = 10,
         .unit = Unit::seconds,
         .basis = "On the loopback a handshake takes milliseconds; one not finished by then is closed.",
         .tool = true},
    Rule{.id = "tool.pushConnections",
         .what = "the connections the push service holds at once",
         .amount = 256,
         .unit = Unit::count,
         .basis = "Far more than a team's server opens. Past it, a newcomer takes the place of the connection that "
                  "has gone longest without sending a request whole, once that one has gone a second without "
                  "(rule tool.pushGiveWay), so that one process holding connections open cannot lock out another.",
         .tool = true},
    Rule{.id = "tool.pushHandshakes",
         .what = "the TLS handshakes the push service carries on at once",
         .amount = 64,
         .unit = Unit::count,
         .basis = "Each handshake costs a key agreement and a signature; past this, a newcomer takes the place of "
                  "the oldest unfinished one once it has taken a second (rule tool.pushGiveWay), so connections "
                  "that never finish cannot keep real clients waiting out their deadline.",
         .tool = true},
    Rule{.id = "tool.pushGiveWay",
         .what = "how long a connection of the push service is kept from a newcomer past a cap",
         .amount = 1,
         .unit = Unit::seconds,
         .basis = "A client that connects sends its request within milliseconds; one that has sent none for a "
                  "second is the one to give way when the service is full, and a burst of newcomers cannot push "
                  "out a connection that is still starting.",
         .tool = true},
    // The tool's own bounds: where reading stops, not how the device works.
    Rule{.id = "tool.inputLimit",
         .what = "the largest input the tool reads",
         .amount = static_cast<double>(platform::system::JSONDecoder::defaultMaxInputBytes),
         .unit = Unit::bytes,
         .basis = "Far above anything the platform takes (4 KB); reading stops there, so an endless input costs no "
                  "more than a long one.",
         .tool = true},
    Rule{.id = "tool.scenarioLimit",
         .what = "the largest scenario the tool reads, and the largest recording push-service writes for one activity",
         .amount = 512.0 * 1024 * 1024,
         .unit = Unit::bytes,
         .basis = "A recording is a scenario, so what push-service --record writes timeline must read: a minute of "
                  "ordinary pushes at 2,000 a second is about 70 MB, and 50,000 pushes of the largest size the "
                  "service takes about 420 MB (each kept as sent and as decoded). The recording of an activity "
                  "stops, saying so, where the reader would refuse it.",
         .tool = true},
    Rule{.id = "tool.previewBodyLimit",
         .what = "the largest request the preview takes",
         .amount = 64 * 1024,
         .unit = Unit::bytes,
         .basis = "A request carries one document and its settings; sixteen times the largest payload the push "
                  "service takes leaves room for a scenario of many pushes, and keeps what a page sends small.",
         .tool = true},
    Rule{.id = "tool.previewUploadLimit",
         .what = "the largest comparison the preview takes: a device's screenshot sent to lay over a picture",
         .amount = 16 * 1024 * 1024,
         .unit = Unit::bytes,
         .basis = "A screenshot of the largest phone's whole screen is a few megabytes of PNG, a third more in "
                  "Base64; two such requests at a time are read, so the bound holds however many pages are open.",
         .tool = true},
    Rule{.id = "tool.previewDrawingMemory",
         .what = "the memory the preview draws with at once, when no memory limit (ulimit -v) leaves less",
         .amount = 288.0 * 1024 * 1024,
         .unit = Unit::bytes,
         .basis = "Each request says before it draws what its pictures will hold; one that does not fit beside "
                  "those drawn is told to try again, one that never could is refused. The largest ordinary sheet "
                  "(every surface of the largest phone, as SVG: 256 MB by its own count) fits; with what the "
                  "drawing threads keep of their own, four busy clients hold the preview under 400 MB "
                  "(docs/performance.md).",
         .tool = true},
    Rule{.id = "tool.previewWorkers",
         .what = "the threads the preview draws on",
         .amount = 4,
         .unit = Unit::count,
         .basis = "Each drawing thread holds the frame it draws and caches of its own, so memory follows their "
                  "number: four, sharing one allocator arena, keep four busy clients under 400 MB at the peak and "
                  "under 100 MB once they stop, however many cores the machine has (docs/performance.md).",
         .tool = true},
    Rule{.id = "tool.servedFileLimit",
         .what = "the largest file the preview server serves",
         .amount = 32 * 1024,
         .unit = Unit::bytes,
         .basis = "Half the largest request: the page sends the served document back with its settings, quoted, "
                  "and that must fit in a request.",
         .tool = true},
    Rule{.id = "tool.depthLimit",
         .what = "the deepest nesting the tool reads where the device reads",
         .amount = platform::system::JSONDecoder::maxDepth,
         .unit = Unit::count,
         .basis = "Nothing the device reads nests more than a few levels. Inside the app's own keys deeper nesting "
                  "is read as long as the payload is within the push service's limit, which bounds it.",
         .tool = true},
    Rule{.id = "tool.scenarioFormat",
         .what = "a scenario file",
         .words = "docs/scenarios.md",
         .basis = "The tool's own file: a start and the pushes a server sends, each with when it arrives.",
         .tool = true},
    Rule{.id = "tool.previewRequests",
         .what = "what the preview's server takes",
         .words = "docs/preview-api.md",
         .basis = "The tool's own: a request it cannot act on is refused with a status and one finding naming where.",
         .tool = true},
    Rule{.id = "tool.imageCompare",
         .what = "how pictures are compared with goldens",
         .words = "docs/ci.md",
         .basis = "The tool's own: two pictures hold when every pixel is within the tolerance; each failing pair says "
                  "why.",
         .tool = true},
    Rule{.id = "tool.acceptance",
         .what = "findings a team has accepted",
         .words = "--ignore and baseline files (docs/ci.md)",
         .basis = "The tool's own: an accepted finding is reported as accepted and fails nothing.",
         .tool = true},

    // Where the phone shows it.
    Rule{.id = "presentation.widths",
         .what = "each presentation's width on each device",
         .words = "the device table's rows",
         .source = pages::higLiveActivities,
         .basis = "The specifications give the compact, minimal, expanded and lock-screen sizes by screen, and the "
                  "island's width by phone; where they give none, the device row says which figure is a model."},
    Rule{.id = "presentation.minHeight",
         .what = "the least height of the lock-screen and expanded presentations",
         .amount = 84,
         .unit = Unit::points,
         .source = pages::higLiveActivities,
         .basis = "The specifications give both presentations a height from 84 points on every listed screen."},
    Rule{.id = "presentation.maxHeight",
         .what = "the greatest height of the lock-screen and expanded presentations",
         .amount = 160,
         .unit = Unit::points,
         .source = pages::higLiveActivities,
         .basis = "The specifications give both presentations a height up to 160 points; the system cuts a taller "
                  "one."},
    Rule{.id = "island.compactHeight",
         .what = "the height of the compact and minimal presentations",
         .amount = 36.67,
         .unit = Unit::points,
         .source = pages::higLiveActivities,
         .basis = "The specifications give the compact views and the minimal view a height of 36.67 points."},
    Rule{.id = "island.minimalWidth",
         .what = "the least width of the minimal presentation",
         .amount = 36.67,
         .unit = Unit::points,
         .source = pages::higLiveActivities,
         .basis = "The minimal view is from 36.67 points wide (a circle) to 45 points (an oval)."},
    Rule{.id = "island.minimalMaxWidth",
         .what = "the greatest width of the minimal presentation",
         .amount = 45,
         .unit = Unit::points,
         .source = pages::higLiveActivities,
         .basis = "The minimal view is at most 45 points wide."},
    Rule{.id = "device.displayCorners",
         .what = "the display's rounded corners in pictures in context",
         .words = "55 pt on the 14 Pro, 15, 15 Pro and 16 phones (393 and 430 pt wide), 62 pt on the 16 Pro phones, "
                  "18 pt on the iPads, square on the SE",
         .basis = "Not published in points: taken from the devices' own screenshots' rounded masks as designers "
                  "commonly measure them. They only frame the pictures in context; no finding depends on them."},
    Rule{.id = "lockScreen.contentMargin",
         .what = "the lock-screen presentation's standard content margin, shown by the guides",
         .amount = 14,
         .unit = Unit::points,
         .source = pages::higLiveActivities,
         .basis = "The lock-screen presentation's standard layout margins are 14 points on each side, as a "
                  "notification's are."},
    Rule{.id = "lockScreen.cornerRadius",
         .what = "the lock-screen presentation's corners",
         .amount = 22,
         .unit = Unit::points,
         .basis = "Not published: read from screenshots of Live Activities on the Lock Screen, whose card corners "
                  "match the notification platters around them, and drawn continuous (a squircle) as the system's "
                  "platters are. It shapes the card's background and clip only: content inside the 14-point margins "
                  "never reaches it."},
    Rule{.id = "island.cornerRadius",
         .what = "the expanded island's corner radius",
         .amount = 44,
         .unit = Unit::points,
         .source = pages::higLiveActivities,
         .basis = "The island's corners have a 44-point radius, a shape that matches the camera."},
    Rule{.id = "island.inBetweenHeight",
         .what = "the expanded heights between a capsule and a clearly tall island",
         .words = "from 2 to 3 corner radii (88 to 132 pt)",
         .basis = "The guidance advises a short capsule or a tall rounded rectangle, not one in between, and gives no "
                  "figure. With corners of radius r the island is a capsule up to 2r tall, and reads as a rectangle "
                  "once its straight sides are as long as a corner, from 3r."},
    Rule{.id = "island.geometry",
         .what = "the island's top, its camera, and the margins and gaps around content",
         .words = "docs/island-model.md",
         .basis = "Not published: read from screenshots of the idle island and of system Live Activities, so that "
                  "content stays clear of the camera and the island's curved edge."},
    Rule{.id = "island.minimalPlacement",
         .what = "where the two minimal views sit",
         .words = "ours attached at the island's trailing end, the other detached beyond it, 6 pt away; mirrored "
                  "right to left",
         .basis = "The guidance and the sessions introducing the minimal view say only that of two activities one "
                  "is attached to the island and the other detached, as a circle or an oval; none says which side "
                  "either takes. The camera cannot move, so the island grows from it towards the attached view; the "
                  "model puts that on the trailing side, where the compact view's own trailing content goes, with "
                  "the detached one beyond it. It has not been compared with the platform's pictures."},
    Rule{.id = "island.keyline",
         .what = "where the island's keyline shows",
         .words = "in the dark appearance",
         .source = pages::higLiveActivities,
         .basis = "The island's background is always black; its keyline tint shows around it when the background is "
                  "dark, as in Dark Mode. Its width and opacity are the model's."},
    Rule{.id = "standby.scale",
         .what = "StandBy's scale of the lock-screen presentation",
         .amount = 2,
         .unit = Unit::factor,
         .source = pages::higLiveActivities,
         .basis = "In StandBy the lock-screen presentation is scaled by two to fill the screen, and a custom "
                  "background colour is extended across it."},
    Rule{.id = "standby.night",
         .what = "StandBy in Night Mode",
         .words = "a red tint",
         .source = pages::higLiveActivities,
         .basis = "At night StandBy tints the activity red."},
    Rule{.id = "standby.nightTint",
         .what = "how Night Mode's red tint is drawn",
         .words = "each pixel's luminosity, in red",
         .basis = "No formula is published; the model keeps each pixel's lightness and makes it red, as a red "
                  "filter over a grey picture would."},
    Rule{.id = "standby.devices",
         .what = "which devices have StandBy",
         .words = "the phones",
         .basis = "The documentation speaks of StandBy only as an iPhone's, on its charger in landscape; the model "
                  "gives none to an iPad."},
    Rule{.id = "alwaysOn.dimming",
         .what = "the Always-On display's reduced luminance",
         .amount = 0.5,
         .unit = Unit::factor,
         .basis = "The system adapts colours and dims the display, with no figure; the model draws the dark "
                  "appearance at half of each channel. Findings on its pixels are the model's."},
    Rule{.id = "alwaysOn.timer",
         .what = "what the countdown reads on the Always-On display",
         .words = "to the minute, rounded up: 1:54:37 left reads 1:55:00",
         .basis = "The guidance says the system runs no animations with reduced luminance and says nothing of "
                  "timers. The model reads the countdown as a watch's time complications read with the wrist down "
                  "(rule watch.wristDown), to the minute, rounded up so it never shows less time than is left; at a "
                  "whole minute it reads as on the lock screen."},
    Rule{.id = "alwaysOn.devices",
         .what = "which devices have an Always-On display",
         .words = "the Pro phones from the 14 Pro",
         .source = pages::higAlwaysOn,
         .basis = "The Always-On page names the 14 Pro and 14 Pro Max, whose lock screen items stay visible while the "
                  "phone lies idle; the later Pro phones are taken to have it as well."},
    Rule{.id = "smartStack.layout",
         .what = "what the watch's Smart Stack shows by default",
         .words = "the compact leading and trailing views together, with the app's name",
         .source = pages::higLiveActivities,
         .basis = "Without a view of its own for the watch, an activity in the Smart Stack combines its compact "
                  "leading and trailing views, at the size of a watchOS widget."},
    Rule{.id = "smartStack.appName",
         .what = "what the Smart Stack's default platter holds besides the compact views",
         .words = "the app's name at the top, the leading view in the lower leading corner, the trailing view in the "
                  "lower trailing corner",
         .source = pages::watchLiveActivity,
         .basis = "By default the watch shows the app's name with the compact leading and trailing views below it, "
                  "spaced apart in the lower corners."},
    Rule{.id = "smartStack.pairedPhone",
         .what = "which devices' activities reach a watch's Smart Stack",
         .words = "an iPhone's, not an iPad's",
         .source = pages::higLiveActivities,
         .basis = "The watch shows the Live Activities of the iPhone it is paired with; a watch pairs with an "
                  "iPhone only, so an iPad's activities never reach one."},
    Rule{.id = "watch.wristDown",
         .what = "a watch with the wrist down",
         .words = "dimmed; what is shown refreshes once a minute, timers to the minute",
         .source = pages::watchAlwaysOn,
         .basis = "With the wrist down the Always On display dims, the watch face and its complications refresh "
                  "once a minute, and time complications such as Stopwatch and Timer round what they show to the "
                  "minute."},
    Rule{.id = "smartStack.wristDown",
         .what = "the Smart Stack with the wrist down",
         .words = "the platter dimmed to half of each channel, the countdown to the minute, rounded up",
         .basis = "The watch's own words are for its time complications; nothing is published of a Live "
                  "Activity's timer in the Smart Stack with the wrist down. The model reads it as they are read, to "
                  "the minute (rounded up, as a countdown rounds), and dims the screen as the phone's Always-On "
                  "model does (rule alwaysOn.dimming)."},
    Rule{.id = "smartStack.sizes",
         .what = "the watch screen the Smart Stack is drawn on, and its platter",
         .words = "one case size, 40 to 49 mm (--watch; 40 mm by default)",
         .basis = "Each published case size with its screen and widget dimensions (rows watch.*); the smallest by "
                  "default, since it is the smallest in both directions. The time at the top trailing corner, the "
                  "activity's platter first in the stack below it, the next platters peeking under it, the platter's "
                  "colour, corners and inset, and the app's name in a 15-point semibold secondary text are the "
                  "model's, read from the platform's pictures of the Smart Stack."},

    Rule{.id = "menuBar.layout",
         .what = "what a paired Mac's menu bar shows of an iPhone's activity",
         .words = "the compact leading and trailing views in a black capsule, left of the menu bar's status items",
         .basis = "The documentation says a Mac shows the activity in its menu bar and publishes no layout or "
                  "figure. The compact presentation is the one made for a bar's height and for black (the island's "
                  "background is always black), so the model shows the compact leading and trailing views at their "
                  "ideal widths in a black capsule 22 points tall in the 24-point menu bar, 8 points inside its ends "
                  "and 6 apart, left of the Wi-Fi, battery and clock; shown while the island would show it. Mirrored "
                  "right to left."},
    Rule{.id = "carPlay.layout",
         .what = "what CarPlay shows of an iPhone's activity",
         .words = "the compact presentation, on the CarPlay Home Screen",
         .source = pages::customViews,
         .basis = "In CarPlay, Live Activities appear by themselves on the Home Screen using the compact "
                  "presentation (the small family, which a widget may draw itself, as on the watch)."},
    Rule{.id = "carPlay.sizes",
         .what = "the CarPlay screen the activity is drawn on, and its platter",
         .words = "an 800 × 480 pt screen; a 230 × 86 pt platter at the top of the Home Screen",
         .basis = "Car screens differ and no figure is published for the activity there. The model: a common "
                  "800 × 480-point head unit, the dock at its leading edge (76 points, the time at its top and three "
                  "icons), and the activity's platter first on the Home Screen, at the size of the watch's largest "
                  "platters scaled to the car's larger type, holding the app's name and the compact views in its "
                  "lower corners as the watch's default platter does; app-icon shapes after it. Shown while the "
                  "lock screen would show it, as the watch's. Mirrored right to left."},

    // Reading what is drawn.
    Rule{.id = "contrast.text",
         .what = "the contrast text needs against what is behind it",
         .amount = 4.5,
         .unit = Unit::ratio,
         .source = pages::wcagContrast,
         .basis = "Text needs a contrast of at least 4.5 to 1 with its background."},
    Rule{.id = "contrast.largeText",
         .what = "the contrast large text needs, and what is large",
         .amount = 3,
         .unit = Unit::ratio,
         .source = pages::wcagContrast,
         .basis = "Large text, from 18 point or from 14 point bold, needs 3 to 1."},
    Rule{.id = "contrast.graphic",
         .what = "the contrast a graphic that carries meaning needs",
         .amount = 3,
         .unit = Unit::ratio,
         .source = pages::wcagNonText,
         .basis = "Graphics needed to understand the content need 3 to 1 against the colours next to them."},
    Rule{.id = "text.smallest",
         .what = "the smallest text size the platform's styles use",
         .amount = 11,
         .unit = Unit::points,
         .source = pages::higTypography,
         .basis = "On the phone the default text size is 17 points and the smallest is 11."},
    Rule{.id = "text.standIn",
         .what = "the typeface that measures text",
         .words = "Inter, with Noto for other scripts",
         .basis = "The system font cannot be shipped; Inter's metrics are close to it. A break, shrink or cut "
                  "decided by under 2 % of the width may go the other way on the device. A user's own copy of the "
                  "system font, given with --font-dir, measures in its place."},
    Rule{.id = "text.systemFamilies",
         .what = "the family names of the system font a designer downloads",
         .words = "SF Pro, SF Pro Text, SF Pro Display",
         .source = pages::fonts,
         .basis = "The developer site offers the system font to download for designing and prototyping, not to ship "
                  "with an app; it installs under these family names (SF Pro as one variable font, the others as the "
                  "two optical cuts). The tool never ships or fetches it: a user's own copy is read with --font-dir."},
    Rule{.id = "text.watchSystemFamilies",
         .what = "the watch's system font, as a designer downloads it",
         .words = "SF Compact, SF Compact Text, SF Compact Display",
         .source = pages::systemDesign,
         .basis = "The system design is SF Pro on iOS and SF Compact on watchOS, so the watch sets its Smart Stack "
                  "in SF Compact. A user's own copy, found with --font-dir under these names, measures the watch's "
                  "texts; without it the phone's fonts stand in for it and the fonts line says so. SF Compact's "
                  "own tracking table is not applied: its spacing is the font's."},
    Rule{.id = "text.displayFromSize",
         .what = "the size from which the system font takes its display cut",
         .amount = 20,
         .unit = Unit::points,
         .source = pages::uiTypography,
         .basis = "The system font came in two optical cuts: SF Text for text under 20 points and SF Display from 20 "
                  "points; the variable SF Pro moves between them by itself."},
    Rule{.id = "text.systemTracking",
         .what = "the system font's tracking by size, in thousandths of an em",
         .words = "6 pt +41, 7 pt +34, 8 pt +26, 9 pt +19, 10 pt +12, 11 pt +6, 12 pt 0, 13 pt -6, 14 pt -11, "
                  "15 pt -16, 16 pt -20, 17 pt -26, 18 pt -25, 19 pt -24, 20 pt -23, 21 pt -18, 22 pt -12, "
                  "23 pt -4, 24 pt +3, 25 pt +6, 26 pt +8, 27 pt +11, 28 pt +14, 29 pt +14, 30 pt +14, 31 pt +13, "
                  "32 pt +13, 33 pt +12, 34 pt +12, 35 pt +11, 36 pt +10, 37 pt +10, 38 pt +10, 39 pt +10, "
                  "40 pt +10, 41 pt +9, 42 pt +9, 43 pt +9, 44 pt +8, 45 pt +8, 46 pt +8, 47 pt +8, 48 pt +8, "
                  "49 pt +7, 50 pt +7, 51 pt +7, 52 pt +6, 53 pt +6, 54 pt +6, 56 pt +6, 58 pt +5, 60 pt +4, "
                  "62 pt +4, 64 pt +4, 66 pt +3, 68 pt +2, 70 pt +2, 72 pt +2, 76 pt +1, 80 pt 0",
         .source = pages::higTypography,
         .basis = "The guidelines list, for each size of the system font on the phone, the tracking the system "
                  "applies to it: looser below 12 points, tighter from 13 to 23, a little looser again from 24. The "
                  "table gives points too; those are the thousandths times the size, a little rounded (17 points: "
                  "-0.43 listed, -0.442 worked out), so the thousandths are the ones applied. Applied only when the "
                  "system font itself measures: the stand-in's spacing is its own."},
    Rule{.id = "text.trackingBetweenSizes",
         .what = "the tracking of a size the table does not list",
         .words = "interpolated between the two nearest sizes; the end value beyond the ends",
         .basis = "A shrunk text takes sizes between the table's. A font's own tracking table is read this way (its "
                  "format's reference interpolates between listed sizes), so the published table is too; past its "
                  "ends the last value holds rather than running on."},
    Rule{.id = "text.ownTracking",
         .what = "a text with a tracking of its own",
         .words = "its tracking replaces the size's default",
         .basis = "The platform's tracking modifier calls a value of 0 the system default, which reads as the view's "
                  "value standing in place of the default rather than adding to it."},
    Rule{.id = "text.lineHeight",
         .what = "the height of a line in any script",
         .words = "one line of the system font at the size",
         .basis = "The guidelines give one leading for each text style, in every language, and the system's fonts "
                  "for other scripts are drawn to sit in the system font's lines. The stand-in's fallback fonts are "
                  "not: Noto Sans Arabic's line is half as tall again as Inter's, which alone made a 13-point Arabic "
                  "badge 35 points tall against 23.7 for Latin. So a line is one line of the system font (or its "
                  "stand-in) tall, with its baseline, whatever font its characters came from."},
    Rule{.id = "text.typesettingLanguage",
         .what = "the first system whose line heights follow the phone's preferred languages",
         .unit = Unit::version,
         .version = {17, 0, 0},
         .source = pages::typesettingLanguage,
         .basis = "From iOS 17 the toolkit sets text in a typesetting language it derives from the interface's "
                  "language and the phone's preferred languages: with English the interface's language and Thai "
                  "among the preferred ones, lines are taller, to make room for Thai's taller glyphs. Before 17 the "
                  "rule of text.lineHeight holds."},
    Rule{.id = "text.tallScripts",
         .what = "the languages whose scripts make lines taller",
         .words = "Thai (th), Lao (lo), Khmer (km), Burmese (my); Arabic (ar), Persian (fa), Urdu (ur), Pashto "
                  "(ps), Sindhi (sd), Uyghur (ug), Sorani Kurdish (ckb); Hindi (hi), Marathi (mr), Nepali (ne), "
                  "Sanskrit (sa), Bengali (bn), Assamese (as), Gujarati (gu), Punjabi (pa), Kannada (kn), Malayalam "
                  "(ml), Odia (or), Tamil (ta), Telugu (te), Sinhala (si); Tibetan (bo), Dzongkha (dz)",
         .basis = "The documentation names Thai only. The model takes the languages written in scripts whose marks "
                  "stack above and below the letters, as Thai's do: the Southeast Asian, Arabic-script, Indic and "
                  "Tibetan ones, each set in a face of its own. Hebrew, Cyrillic, Greek and the CJK scripts sit "
                  "within a Latin line and are not taken, nor is Vietnamese: the system font itself sets its "
                  "stacked accents, in the system font's own line."},
    Rule{.id = "text.tallLineHeight",
         .what = "how tall a line is when the phone's languages make lines taller",
         .words = "as tall as the tallest of the system font's line and each such language's line, in the face "
                  "the system font falls back to for its script",
         .basis = "The documentation says lines become as tall as needed for the language and gives no figure. "
                  "The model: a line's ascent is the highest, and its descent the deepest, of a line of the "
                  "system font and a line of each such language in its script's face, so the tallest script "
                  "fits. It applies to every text, as the documentation's example does (English text with Thai "
                  "among the preferred languages)."},
    Rule{.id = "layout.tolerance",
         .what = "lengths that count as equal",
         .amount = 0.005,
         .unit = Unit::points,
         .basis = "Layout in doubles leaves a few billionths, and no display shows a two-hundredth of a point."},
};

// The row with `id`; naming one that is not in the table does not compile
// where it is used as a constant.
constexpr const Rule& rule(std::string_view id) {
  for (const Rule& r : table) {
    if (r.id == id) return r;
  }
  throw "a rule that is not in the rulebook";
}

// The rules as the simulator applies them.

// "6 pt +41, 7 pt +34, …" read as (size, thousandths of an em) pairs.
template <std::size_t N> constexpr std::array<std::pair<double, double>, N> sizeTable(std::string_view words) {
  std::array<std::pair<double, double>, N> rows{};
  std::size_t i = 0;
  const auto number = [&] {
    while (i < words.size() && words[i] != '-' && words[i] != '+' && (words[i] < '0' || words[i] > '9'))
      ++i;
    const bool negative = i < words.size() && words[i] == '-';
    if (i < words.size() && (words[i] == '-' || words[i] == '+')) ++i;
    double value = 0;
    while (i < words.size() && words[i] >= '0' && words[i] <= '9')
      value = value * 10 + (words[i++] - '0');
    return negative ? -value : value;
  };
  for (auto& row : rows) {
    row.first = number();
    i += 3; // " pt"
    row.second = number();
  }
  if (i != words.size()) throw "the table has more rows than its size says";
  return rows;
}

inline constexpr OperatingSystemVersion liveActivitiesSince = rule("version.liveActivities").version;
inline constexpr OperatingSystemVersion liveActivitiesOnIPadSince = rule("version.liveActivitiesOnIPad").version;
inline constexpr OperatingSystemVersion staleMarkSince = rule("version.staleDate").version;
// The host's interface states the same version, for the extension's own check.
static_assert(staleMarkSince == platform::host::isStaleAvailableSince);
inline constexpr OperatingSystemVersion pushToStartSince = rule("version.pushToStart").version;
inline constexpr OperatingSystemVersion pushChannelSince = rule("version.pushChannel").version;
inline constexpr OperatingSystemVersion standBySince = rule("version.standBy").version;
inline constexpr OperatingSystemVersion smartStackSince = rule("version.smartStack").version;
inline constexpr OperatingSystemVersion macMenuBarSince = rule("version.macMenuBar").version;
inline constexpr OperatingSystemVersion carPlaySince = rule("version.carPlay").version;

inline constexpr double systemEndDelay = rule("activity.activeLimit").amount;
inline constexpr double endedLinger = rule("activity.endedLinger").amount;

inline constexpr std::size_t activityDataLimit = static_cast<std::size_t>(rule("push.sizeLimit").amount);
inline constexpr std::size_t contentStateLimit = static_cast<std::size_t>(rule("state.sizeLimit").amount);
inline constexpr double timestampLead = rule("push.timestampLead").amount;
inline constexpr double dateTolerance = rule("push.dateTolerance").amount;
inline constexpr double dateBeyondLife = rule("push.dateBeyondLife").amount;
inline constexpr double epochWindow = rule("push.epochWindow").amount;
inline constexpr double alertShownFor = rule("push.alertShownFor").amount;

inline constexpr double providerTokenMaxAge = rule("service.tokenMaxAge").amount;
inline constexpr double providerTokenRefresh = rule("service.tokenRefresh").amount;
inline constexpr std::size_t collapseIdLimit = static_cast<std::size_t>(rule("service.collapseIdLimit").amount);
inline constexpr std::size_t pushStreamsPerConnection = static_cast<std::size_t>(rule("tool.pushStreams").amount);
inline constexpr double pushIdleSeconds = rule("tool.pushIdle").amount;
inline constexpr double pushStallSeconds = rule("tool.pushStall").amount;
inline constexpr double pushHandshakeSeconds = rule("tool.pushHandshake").amount;
inline constexpr std::size_t pushConnections = static_cast<std::size_t>(rule("tool.pushConnections").amount);
inline constexpr std::size_t pushHandshakes = static_cast<std::size_t>(rule("tool.pushHandshakes").amount);
inline constexpr double pushGiveWaySeconds = rule("tool.pushGiveWay").amount;

inline constexpr std::size_t inputLimit = static_cast<std::size_t>(rule("tool.inputLimit").amount);
inline constexpr std::size_t scenarioLimit = static_cast<std::size_t>(rule("tool.scenarioLimit").amount);
inline constexpr int depthLimit = static_cast<int>(rule("tool.depthLimit").amount);
inline constexpr std::size_t previewBodyLimit = static_cast<std::size_t>(rule("tool.previewBodyLimit").amount);
inline constexpr std::size_t previewUploadLimit = static_cast<std::size_t>(rule("tool.previewUploadLimit").amount);
inline constexpr std::size_t servedFileLimit = static_cast<std::size_t>(rule("tool.servedFileLimit").amount);
inline constexpr std::size_t previewDrawingMemory = static_cast<std::size_t>(rule("tool.previewDrawingMemory").amount);
inline constexpr std::size_t previewWorkers = static_cast<std::size_t>(rule("tool.previewWorkers").amount);

inline constexpr double layoutTolerance = rule("layout.tolerance").amount;
inline constexpr double islandCornerRadius = rule("island.cornerRadius").amount;
inline constexpr double lockScreenContentMargin = rule("lockScreen.contentMargin").amount;
inline constexpr double lockScreenCornerRadius = rule("lockScreen.cornerRadius").amount;
inline constexpr double presentationMinHeight = rule("presentation.minHeight").amount;
inline constexpr double presentationMaxHeight = rule("presentation.maxHeight").amount;
inline constexpr double compactHeight = rule("island.compactHeight").amount;
inline constexpr double minimalMinWidth = rule("island.minimalWidth").amount;
inline constexpr double minimalMaxWidth = rule("island.minimalMaxWidth").amount;

// The band of expanded heights the guidance advises against, for corners of
// radius r: from 2r to 3r (rule island.inBetweenHeight).
constexpr std::pair<double, double> inBetweenIslandHeights(double cornerRadius) {
  return {2 * cornerRadius, 3 * cornerRadius};
}

inline constexpr double standbyScale = rule("standby.scale").amount;
inline constexpr double alwaysOnDimming = rule("alwaysOn.dimming").amount;

inline constexpr double textContrast = rule("contrast.text").amount;
inline constexpr double largeTextContrast = rule("contrast.largeText").amount;
inline constexpr double graphicContrast = rule("contrast.graphic").amount;
// What counts as large text (rule contrast.largeText).
inline constexpr double largeTextSize = 18;
inline constexpr double largeBoldTextSize = 14;
inline constexpr double smallestTextSize = rule("text.smallest").amount;

// Where an activity is shown in each state it can be in.
enum class ActivityStatus { active, ended, dismissed };
// The Dynamic Island shows only an active activity (rule activity.islandAtEnd).
constexpr bool showsInIsland(ActivityStatus status) { return status == ActivityStatus::active; }
// The lock screen shows an activity until it is dismissed.
constexpr bool showsOnLockScreen(ActivityStatus status) { return status != ActivityStatus::dismissed; }

// The system font as a user's own copy is recognised and set.
inline constexpr std::string_view systemFamilies = rule("text.systemFamilies").words;
inline constexpr std::string_view watchSystemFamilies = rule("text.watchSystemFamilies").words;
inline constexpr double displayFromSize = rule("text.displayFromSize").amount;
inline constexpr auto systemTracking = sizeTable<60>(rule("text.systemTracking").words);
inline constexpr OperatingSystemVersion typesettingLanguageSince = rule("text.typesettingLanguage").version;

// "Thai (th), Lao (lo), …" read as the codes in brackets.
template <std::size_t N> constexpr std::array<std::string_view, N> bracketed(std::string_view words) {
  std::array<std::string_view, N> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != '(') continue;
    const std::size_t end = words.find(')', i);
    if (n == N || end == std::string_view::npos) throw "more codes than the list holds";
    out[n++] = words.substr(i + 1, end - i - 1);
    i = end;
  }
  if (n != N) throw "fewer codes than the list holds";
  return out;
}
// The primary language subtags of rule text.tallScripts.
inline constexpr auto tallScriptLanguages = bracketed<27>(rule("text.tallScripts").words);

} // namespace simulator::rules

namespace simulator {
using rules::ActivityStatus;
} // namespace simulator
