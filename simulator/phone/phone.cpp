#include "simulator/phone/phone.hpp"

#include "platform/system/base64.hpp"
#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/unicode.hpp"
#include "platform/system/url.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

namespace simulator {

namespace sys = platform::system;
using sys::Date;

struct Phone::Live {
  std::size_t number = 0;
  std::string bundleId;
  std::optional<std::string> token;
  TimelineRun run;
  std::size_t pushes = 0;
  // The start as the preview's document holds it, and the latest pushes
  // after it, each as a line of JSON, within the bound.
  std::string start;
  std::deque<std::string> recent;
  std::size_t recentBytes = 0;
  // What is to come, as already said, oldest first.
  std::set<std::string> aheadSaid;
  std::deque<std::string> aheadOrder;
};

namespace {

// SplitMix64: tokens need to be distinct and stable, not secret.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// What is still to come is said again only when it has changed.
std::string aheadKey(const Diagnostic& d) {
  return std::string(d.code.id()) + "\n" + d.path.value_or("") + "\n" + d.message;
}

std::string topicOf(const std::string& bundleId) {
  return (bundleId.empty() ? "*" : bundleId) + ".push-type.liveactivity";
}

// A push's entry as a scenario holds it: when it came, its headers, and its
// body exactly as sent (in base64 when it is not text a JSON string can hold).
Json entryOf(const Arrival& arrival) {
  Json entry{{"receivedAt", arrival.receivedAt.iso8601()}, {"headers", arrival.headers}};
  if (sys::unicode::isValidUTF8(arrival.body))
    entry["body"] = std::string(arrival.body);
  else
    entry["bodyBase64"] = sys::base64Encode(arrival.body);
  return entry;
}

// The same for the recording: the payload it decoded to besides, for
// whoever reads the file. The body stays what is read.
Json recordedEntry(const Json& entry, const Json& payload) {
  Json out{{"receivedAt", entry.at("receivedAt")}, {"headers", entry.at("headers")}};
  if (!payload.is_null()) out["payload"] = payload;
  for (const char* key : {"body", "bodyBase64"}) {
    if (const auto it = entry.find(key); it != entry.end()) out[key] = *it;
  }
  return out;
}

} // namespace

Phone::Phone(const platform::host::AnyWidget& widget, PhoneSettings settings) : widget_(widget), settings_(settings) {}
Phone::~Phone() = default;

std::string Phone::newToken() {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (int word = 0; word < 4; ++word) {
    std::uint64_t bits = mix(settings_.seed * 1000003 + drawn_++);
    for (int i = 0; i < 16; ++i, bits >>= 4)
      out += digits[bits & 15];
  }
  return out;
}

std::string Phone::pushToStartToken(const std::string& bundleId) {
  if (const auto it = pushToStart_.find(bundleId); it != pushToStart_.end()) return it->second;
  std::string token = newToken();
  pushToStart_.emplace(bundleId, token);
  tokenTable_.emplace(token, TokenEntry{TokenState::pushToStart, bundleId, std::nullopt, std::nullopt, std::nullopt});
  return token;
}

TokenLookup Phone::lookup(std::string_view token, Date now) const {
  const auto it = tokenTable_.find(token);
  if (it == tokenTable_.end()) return {};
  const TokenEntry& entry = it->second;
  if (entry.state == TokenState::live && entry.leavesAt && now >= *entry.leavesAt)
    return TokenLookup{TokenState::gone, entry.bundleId, entry.leavesAt, entry.activity};
  return TokenLookup{entry.state, entry.bundleId, entry.since, entry.activity};
}

void Phone::keep(Live& live, std::string entry) {
  live.recentBytes += entry.size() + 1;
  live.recent.push_back(std::move(entry));
  const std::size_t room =
      settings_.bounds.shownBytes > live.start.size() + 64 ? settings_.bounds.shownBytes - live.start.size() - 64 : 0;
  while (live.recentBytes > room && !live.recent.empty()) {
    live.recentBytes -= live.recent.front().size() + 1;
    live.recent.pop_front();
  }
}

void Phone::say(Live& live, Delivery& out, std::size_t first, bool lookAhead) {
  const std::vector<TimelineEvent>& events = live.run.events();
  out.events.insert(out.events.end(), events.begin() + static_cast<std::ptrdiff_t>(first), events.end());
  Diagnostics steps = live.run.takeDiagnostics();
  out.findings.insert(out.findings.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
  // What is still to come changes only with what the phone applied: a push
  // it ignored (a server's retry, an old timestamp) leaves the activity as
  // it was, and looking ahead again would cost each of a run of ignored
  // pushes as much as the last.
  const bool applied = std::any_of(events.begin() + static_cast<std::ptrdiff_t>(first), events.end(),
                                   [](const TimelineEvent& e) { return e.applied; });
  if (lookAhead && applied) {
    // A window can only change from the last rebuild before this on.
    std::size_t from = first;
    while (from > 0 && !events[from - 1].rebuilt)
      --from;
    if (from > 0) --from;
    std::optional<Date> leaves;
    // Time's own events are said when they happen, not before: only the
    // windows in which the views will show the wrong form are said now.
    for (Diagnostic& d : live.run.aheadFrom(from, &leaves, false)) {
      std::string key = aheadKey(d);
      if (!live.aheadSaid.insert(key).second) continue;
      live.aheadOrder.push_back(std::move(key));
      if (live.aheadOrder.size() > settings_.bounds.aheadSaid) {
        live.aheadSaid.erase(live.aheadOrder.front());
        live.aheadOrder.pop_front();
      }
      out.findings.push_back(std::move(d));
    }
    if (live.token) {
      if (auto it = tokenTable_.find(*live.token); it != tokenTable_.end()) it->second.leavesAt = leaves;
    }
  }
  live.run.forgetSettled();
}

Delivery Phone::begin(const std::string& bundleId, const Json& start, std::optional<double> inputPushToken,
                      const Event& event, Diagnostics findings, bool byPush) {
  Delivery out;
  out.path = "/start";
  out.findings = std::move(findings);
  if (live_.size() >= settings_.bounds.ongoing) {
    out.notes.push_back("not started: " + std::to_string(live_.size()) +
                        " activities are on the phone already, the most it holds at once (rule "
                        "activity.ongoingLimit, a model)");
    return out;
  }
  auto live =
      std::make_unique<Live>(Live{0, bundleId, std::nullopt, TimelineRun(settings_.lifecycle), 0, {}, {}, 0, {}, {}});
  live->run.add(event);
  // Only an activity that started is on the phone; a start it ignored leaves nothing behind.
  if (!live->run.current()) {
    say(*live, out, 0, false);
    return out;
  }
  live->number = started_++;
  out.activity = live->number;
  out.started = true;
  // From 18.0 a start by push gives the app the new activity's update token
  // only when it asks for one; before, the system hands it over as it wakes
  // the app (rule version.pushChannel).
  const bool gives = !byPush || settings_.systemVersion < rules::pushChannelSince || inputPushToken == 1.0;
  if (gives) {
    live->token = newToken();
    out.startedToken = live->token;
    tokenTable_.emplace(*live->token, TokenEntry{TokenState::live, bundleId, live->number, std::nullopt, std::nullopt});
  } else {
    out.notes.push_back("no update token: on " + settings_.systemVersion.string() +
                        " a start gets one only when it asks with \"input-push-token\": 1, so no push can update or "
                        "end this activity");
  }
  live->start = sys::jsonText(start);
  say(*live, out, 0, true);
  live_.emplace(live->number, std::move(live));
  return out;
}

Delivery Phone::startByApp(const std::string& bundleId, const Json& state, std::optional<double> staleDateUnix, Date at,
                           Date today) {
  Json start{{"at", at.iso8601()}, {"content-state", state}};
  if (staleDateUnix) start["stale-date"] = *staleDateUnix;
  const Json document{{"systemVersion", settings_.systemVersion.string()}, {"start", start}, {"pushes", Json::array()}};
  ScenarioReading reading = readScenario(document, today, widget_);
  if (!reading.scenario) {
    Delivery out;
    out.path = "/start";
    out.findings = std::move(reading.diagnostics);
    return out;
  }
  Delivery out = begin(bundleId, start, std::nullopt, reading.scenario->start, std::move(reading.diagnostics), false);
  if (out.started) out.recorded = sys::jsonText(start);
  return out;
}

Delivery Phone::deliver(const Arrival& arrival, Date today) {
  const auto token = tokenTable_.find(arrival.token);
  Live* live = nullptr;
  if (token != tokenTable_.end() && token->second.state == TokenState::live && token->second.activity) {
    if (const auto it = live_.find(*token->second.activity); it != live_.end()) live = it->second.get();
  }
  // Every push an activity receives has its number, one it could not read too.
  const std::vector<std::string> at =
      live ? std::vector<std::string>{"pushes", std::to_string(live->pushes)} : std::vector<std::string>{"start"};
  const Json entry = entryOf(arrival);
  PushReading reading = readScenarioPush(entry, at, live ? std::optional(live->pushes) : std::nullopt,
                                         settings_.systemVersion, today, widget_);
  if (!live) {
    Delivery out;
    out.path = keyPath(at);
    out.findings = std::move(reading.diagnostics);
    if (!reading.push) return out;
    const std::optional<PushEvent> event = reading.push->payload.event;
    if (event && *event != PushEvent::start) {
      out.notes.push_back("ignored: the push-to-start token only starts activities; an \"" + std::string(name(*event)) +
                          "\" goes to the activity's own update token");
      return out;
    }
    if (!arrival.startsAllowed) {
      out.notes.push_back("not started: the push-to-start budget for " +
                          (arrival.bundleId.empty() ? std::string("the app") : std::string(arrival.bundleId)) +
                          " is spent (rule service.startBudget, a model)");
      return out;
    }
    const Json start = recordedEntry(entry, reading.payload);
    Delivery started = begin(std::string(arrival.bundleId), start, reading.push->payload.inputPushToken, *reading.push,
                             std::move(out.findings), true);
    if (started.started) started.recorded = sys::jsonText(start);
    return started;
  }
  Delivery out;
  out.path = keyPath(at);
  out.activity = live->number;
  out.findings = std::move(reading.diagnostics);
  ++live->pushes;
  if (settings_.records) out.recorded = sys::jsonText(recordedEntry(entry, reading.payload));
  // The preview reads the body: the payload beside it would only make its document longer.
  if (settings_.shows) keep(*live, sys::jsonText(entry));
  if (!reading.push) return out;
  const std::size_t first = live->run.add(*reading.push);
  say(*live, out, first, true);
  return out;
}

void Phone::letGo(std::size_t activity, Date at) {
  const auto it = live_.find(activity);
  if (it == live_.end()) return;
  if (const auto& token = it->second->token) {
    TokenEntry& entry = tokenTable_[*token];
    entry.state = TokenState::gone;
    if (!entry.leavesAt) entry.leavesAt = at;
    entry.since = entry.leavesAt;
    deadTokens_.push_back(*token);
  }
  live_.erase(it);
  while (deadTokens_.size() > settings_.bounds.goneTokens) {
    tokenTable_.erase(deadTokens_.front());
    deadTokens_.pop_front();
  }
}

std::vector<Delivery> Phone::advanceTo(Date now) {
  std::vector<Delivery> out;
  std::vector<std::pair<std::size_t, Date>> leaving;
  for (auto& [number, live] : live_) {
    const std::size_t first = live->run.advanceTo(now);
    if (first < live->run.events().size()) {
      Delivery d;
      d.activity = number;
      say(*live, d, first, true);
      out.push_back(std::move(d));
    }
    const std::optional<Activity>& current = live->run.current();
    if (current && current->status == ActivityStatus::dismissed)
      leaving.emplace_back(number, current->dismissAt.value_or(now));
  }
  for (const auto& [number, at] : leaving)
    letGo(number, at);
  return out;
}

std::optional<Date> Phone::nextEvent() const {
  std::optional<Date> next;
  for (const auto& [number, live] : live_) {
    const std::optional<Activity>& current = live->run.current();
    if (!current) continue;
    if (const std::optional<Event> e = nextTimedEvent(*current, settings_.lifecycle)) {
      const Date at = instantOf(*e);
      if (!next || at < *next) next = at;
    }
  }
  return next;
}

std::optional<std::string> Phone::replaceToken(std::size_t activity, Date at) {
  const auto it = live_.find(activity);
  if (it == live_.end() || !it->second->token) return std::nullopt;
  Live& live = *it->second;
  TokenEntry& old = tokenTable_[*live.token];
  const std::optional<Date> leaves = old.leavesAt;
  old.state = TokenState::replaced;
  old.since = at;
  deadTokens_.push_back(*live.token);
  live.token = newToken();
  tokenTable_.emplace(*live.token, TokenEntry{TokenState::live, live.bundleId, live.number, leaves, std::nullopt});
  while (deadTokens_.size() > settings_.bounds.goneTokens) {
    tokenTable_.erase(deadTokens_.front());
    deadTokens_.pop_front();
  }
  return live.token;
}

Json Phone::tokens(Date now) const {
  Json starts = Json::array();
  for (const auto& [bundle, token] : pushToStart_)
    starts.push_back({{"topic", topicOf(bundle)}, {"token", token}});
  Json activities = Json::array();
  for (const auto& [number, live] : live_) {
    const std::optional<Activity> a = live->run.activityAt(now);
    activities.push_back({{"activity", number + 1},
                          {"topic", topicOf(live->bundleId)},
                          {"token", live->token ? Json(*live->token) : Json()},
                          {"status", a ? std::string(name(a->status)) : "not started"},
                          // The instant the phone started the activity: the lifecycle's own, not a content field.
                          {"activityStart", a ? Json(a->startedAt.iso8601()) : Json()},
                          {"pushes", live->pushes}});
  }
  return Json{{"pushToStart", starts}, {"activities", activities}};
}

std::optional<std::string> Phone::shown(std::size_t activity) const {
  const auto it = live_.find(activity);
  if (it == live_.end()) return std::nullopt;
  const Live& live = *it->second;
  std::string out = "{\"systemVersion\":" + sys::jsonText(Json(settings_.systemVersion.string())) +
                    ",\"start\":" + live.start + ",\"pushes\":[";
  bool first = true;
  for (const std::string& entry : live.recent) {
    if (!first) out += ",";
    out += entry;
    first = false;
  }
  return out + "]}";
}

std::string Phone::bundleOf(std::size_t activity) const {
  const auto it = live_.find(activity);
  return it == live_.end() ? std::string() : it->second->bundleId;
}

std::optional<std::string> Phone::tokenOf(std::size_t activity) const {
  const auto it = live_.find(activity);
  return it == live_.end() ? std::nullopt : it->second->token;
}

std::size_t Phone::pushesOf(std::size_t activity) const {
  const auto it = live_.find(activity);
  return it == live_.end() ? 0 : it->second->pushes;
}

} // namespace simulator
