#include "simulator/phone/phone.hpp"

#include "platform/system/coder.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/presentation.hpp"

#include <algorithm>
#include <compare>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

namespace simulator {

namespace sys = platform::system;
using sys::Date;

struct Phone::Live {
  std::string bundleId;
  std::string token;
  Json document;
  TimelineRun run;
  std::size_t pushes = 0;
  // What is to come, as already said: a push that leaves it as it was does not say it again.
  std::set<std::string> aheadSaid;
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
  std::unique_lock guard(tokenLock_);
  tokenTable_.emplace(token, TokenEntry{TokenState::pushToStart, bundleId, std::nullopt});
  return token;
}

void Phone::noteLeaving(const std::string& token, std::optional<Date> leavesAt) {
  std::unique_lock guard(tokenLock_);
  tokenTable_[token].leavesAt = leavesAt;
}

TokenLookup Phone::lookup(std::string_view token, Date now) const {
  std::shared_lock guard(tokenLock_);
  const auto it = tokenTable_.find(token);
  if (it == tokenTable_.end()) return {};
  const TokenEntry& entry = it->second;
  if (entry.state == TokenState::live && entry.leavesAt && now >= *entry.leavesAt)
    return TokenLookup{TokenState::gone, entry.bundleId, entry.leavesAt};
  return TokenLookup{entry.state, entry.bundleId, std::nullopt};
}

Delivery Phone::begin(const std::string& bundleId, Json document, const Event& start, Diagnostics findings) {
  auto live = std::make_unique<Live>(Live{bundleId, {}, std::move(document), TimelineRun(settings_.lifecycle), 0, {}});
  Delivery out;
  out.path = "/start";
  live->run.add(start);
  out.findings = std::move(findings);
  out.findings.insert(out.findings.end(), live->run.diagnostics().begin(), live->run.diagnostics().end());
  out.events = live->run.events();
  std::optional<Date> leaves;
  for (Diagnostic& d : live->run.aheadFrom(0, &leaves)) {
    live->aheadSaid.insert(aheadKey(d));
    out.findings.push_back(std::move(d));
  }
  // Only an activity that started has a token; a start the phone ignored leaves nothing behind.
  if (!live->run.current()) return out;
  live->token = newToken();
  out.startedToken = live->token;
  out.activity = live_.size();
  updateTokens_.emplace(live->token, live_.size());
  {
    std::unique_lock guard(tokenLock_);
    tokenTable_.emplace(live->token, TokenEntry{TokenState::live, bundleId, leaves});
  }
  live_.push_back(std::move(live));
  return out;
}

Delivery Phone::startByApp(const std::string& bundleId, const Json& state, std::optional<double> staleDateUnix, Date at,
                           Date today) {
  Json start{{"at", at.iso8601()}, {"content-state", state}};
  if (staleDateUnix) start["stale-date"] = *staleDateUnix;
  Json document{{"systemVersion", settings_.systemVersion.string()}, {"start", start}, {"pushes", Json::array()}};
  ScenarioReading reading = readScenario(document, today, widget_);
  if (!reading.scenario) {
    Delivery out;
    out.path = "/start";
    out.findings = std::move(reading.diagnostics);
    return out;
  }
  return begin(bundleId, std::move(document), reading.scenario->start, std::move(reading.diagnostics));
}

Delivery Phone::deliver(const Arrival& arrival, Date today) {
  const auto update = updateTokens_.find(arrival.token);
  Live* live = update != updateTokens_.end() ? live_[update->second].get() : nullptr;
  const std::vector<std::string> at =
      live ? std::vector<std::string>{"pushes", std::to_string(live->pushes)} : std::vector<std::string>{"start"};
  Delivery out;
  out.path = keyPath(at);
  Json payload;
  try {
    payload = sys::JSONDecoder().parse(arrival.body);
  } catch (const sys::CodingError& e) {
    // The device cannot read it at all: nothing to apply, nothing a scenario could hold.
    out.findings.push_back(Diagnostic{code("payload.invalidJSON"),
                                      out.path + "/payload",
                                      std::nullopt,
                                      out.path + ": " + unreadableJSON("the payload", e),
                                      {}});
    if (live) out.activity = update->second;
    return out;
  }
  Json entry{{"receivedAt", arrival.receivedAt.iso8601()}, {"headers", arrival.headers}, {"payload", payload}};
  PushReading reading = readScenarioPush(entry, at, live ? std::optional(live->pushes) : std::nullopt,
                                         settings_.systemVersion, today, widget_, arrival.body);
  if (!live) {
    Json document{{"systemVersion", settings_.systemVersion.string()}, {"start", entry}, {"pushes", Json::array()}};
    if (!reading.push) {
      out.findings = std::move(reading.diagnostics);
      return out;
    }
    Delivery started = begin(arrival.bundleId, std::move(document), *reading.push, std::move(reading.diagnostics));
    return started;
  }
  out.activity = update->second;
  out.findings = std::move(reading.diagnostics);
  live->document["pushes"].push_back(entry);
  ++live->pushes;
  if (!reading.push) return out;
  const std::size_t said = live->run.diagnostics().size();
  const std::size_t first = live->run.add(*reading.push);
  out.events.assign(live->run.events().begin() + static_cast<std::ptrdiff_t>(first), live->run.events().end());
  out.findings.insert(out.findings.end(), live->run.diagnostics().begin() + static_cast<std::ptrdiff_t>(said),
                      live->run.diagnostics().end());
  // What is still to come changes only with what the phone applied: a push
  // it ignored (a server's retry, an old timestamp) leaves the activity as
  // it was, and looking ahead again from the last rebuild would cost each
  // of a run of ignored pushes more than the one before.
  if (std::none_of(out.events.begin(), out.events.end(), [](const TimelineEvent& e) { return e.applied; })) return out;
  // A window can only change from the last rebuild before this push on.
  std::size_t from = first;
  while (from > 0 && !live->run.events()[from - 1].rebuilt)
    --from;
  if (from > 0) --from;
  std::optional<Date> leaves;
  for (Diagnostic& d : live->run.aheadFrom(from, &leaves)) {
    if (live->aheadSaid.insert(aheadKey(d)).second) out.findings.push_back(std::move(d));
  }
  noteLeaving(live->token, leaves);
  return out;
}

Json Phone::tokens(Date now) const {
  Json starts = Json::array();
  for (const auto& [bundle, token] : pushToStart_)
    starts.push_back({{"topic", (bundle.empty() ? "*" : bundle) + ".push-type.liveactivity"}, {"token", token}});
  Json activities = Json::array();
  for (const auto& live : live_) {
    const std::optional<Activity> a = live->run.activityAt(now);
    activities.push_back({{"topic", (live->bundleId.empty() ? "*" : live->bundleId) + ".push-type.liveactivity"},
                          {"token", live->token},
                          {"status", a ? std::string(name(a->status)) : "not started"},
                          // The instant the phone started the activity: the lifecycle's own, not a content field.
                          {"activityStart", a ? Json(a->startedAt.iso8601()) : Json()},
                          {"pushes", live->pushes}});
  }
  return Json{{"pushToStart", starts}, {"activities", activities}};
}

std::size_t Phone::activities() const { return live_.size(); }
const Json& Phone::scenario(std::size_t activity) const { return live_.at(activity)->document; }
const std::string& Phone::bundleOf(std::size_t activity) const { return live_.at(activity)->bundleId; }

} // namespace simulator
