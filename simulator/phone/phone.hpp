#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/lifecycle.hpp"
#include "simulator/life/timeline.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The phone a push service delivers to: its push tokens, the activities
// pushes and the app start, and what it makes of each push. Each push is read
// as a scenario's push is read and applied by the timeline's own driver, so
// what the phone shows and finds is what `timeline` shows and finds when the
// session it records is replayed. It reads no clock: every instant comes in.
// One thread at a time: the session that owns it is an actor.
namespace simulator {

// What the phone keeps, however long it runs (rules activity.ongoingLimit,
// tool.phoneKeeps).
struct PhoneBounds {
  // Activities on the phone at once (active, or ended and still shown).
  std::size_t ongoing = 5;
  // Per activity, for the preview: the latest pushes as recorded, in bytes.
  std::size_t shownBytes = 32 * 1024;
  // Per activity: what is to come, as already said, so a push that leaves
  // it as it was does not say it again.
  std::size_t aheadSaid = 256;
  // Tokens of activities that left the phone, still known to be gone.
  std::size_t goneTokens = 4096;
};

struct PhoneSettings {
  platform::system::OperatingSystemVersion systemVersion = platform::system::SystemVersion::defaultVersion;
  LifecycleContext lifecycle;
  // Tokens are drawn from this, so a phone started again gives its app the
  // same push-to-start token and a server's stored one keeps working.
  std::uint64_t seed = 0;
  PhoneBounds bounds = {};
  // Whether each push is kept as its recording writes it, and the latest
  // for the preview: work for nothing when neither is asked for.
  bool records = true;
  bool shows = true;
};

// What a token is, as the phone knows it at an instant. `replaced`: an
// update token the activity no longer answers to, since it was given a new one.
enum class TokenState { unknown, pushToStart, live, gone, replaced };
struct TokenLookup {
  TokenState state = TokenState::unknown;
  std::string bundleId;
  // For a gone one: when its activity left the phone; for a replaced one,
  // when it was replaced.
  std::optional<platform::system::Date> since;
  std::optional<std::size_t> activity;
};

// A push the service accepted, as it reaches the phone; what it names is
// the caller's, for the length of the call.
struct Arrival {
  std::string_view token;
  std::string_view bundleId;
  std::string_view body;
  // When the phone receives it, on the phone's clock.
  platform::system::Date receivedAt;
  // The request's headers, kept with the push in the recording.
  const Json& headers;
  // Whether a start by push may start an activity now (its budget).
  bool startsAllowed = true;
};

// What the phone made of one push, a start, or time passing.
struct Delivery {
  // The activity it went to or made, when there is one (numbered from 0 in
  // the order they started).
  std::optional<std::size_t> activity;
  // The update token of an activity it started (none when the start did not
  // ask for one, on a system that gives one only when asked).
  std::optional<std::string> startedToken;
  bool started = false;
  // Where it is written in its activity's scenario ("/start", "/pushes/2").
  std::string path;
  // The events it brought, time's own before it included.
  std::vector<TimelineEvent> events;
  // Its reading's findings, its steps', and what it changed of what is to come.
  Diagnostics findings;
  // What the phone says of itself about it, beside the timeline's log.
  std::vector<std::string> notes;
  // The push as its activity's recording writes it (one line of JSON); for a
  // start, the scenario's head (systemVersion and start) instead.
  std::string recorded;
};

class Phone {
public:
  Phone(const platform::host::AnyWidget& widget, PhoneSettings settings);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  // The app's push-to-start token, made on first asking.
  std::string pushToStartToken(const std::string& bundleId);
  TokenLookup lookup(std::string_view token, platform::system::Date now) const;

  // The app starts an activity itself with `state` (a content state) at `at`.
  Delivery startByApp(const std::string& bundleId, const Json& state, std::optional<double> staleDateUnix,
                      platform::system::Date at, platform::system::Date today);
  // A push to a push-to-start or an update token (which lookup says it is).
  Delivery deliver(const Arrival& arrival, platform::system::Date today);
  // Time passes to `now`: the events it brings to each activity, one
  // delivery per activity something happened to. An activity that leaves
  // the phone is let go, its token remembered as gone.
  std::vector<Delivery> advanceTo(platform::system::Date now);
  // The next instant time brings something to an activity, if any.
  std::optional<platform::system::Date> nextEvent() const;
  // The activity's update token is replaced by a new one from `at`; the
  // old one is answered as replaced. None for an activity not on the phone.
  std::optional<std::string> replaceToken(std::size_t activity, platform::system::Date at);

  // {"pushToStart": [{"topic", "token"}], "activities": [{"activity",
  // "token", "topic", "status", "activityStart", "pushes"}]}, as at `now`.
  Json tokens(platform::system::Date now) const;
  // Activities started so far, and on the phone now.
  std::size_t started() const { return started_; }
  std::size_t ongoing() const { return live_.size(); }
  // An activity's session as a scenario, with its latest pushes only (what
  // the preview shows), while it is on the phone.
  std::optional<std::string> shown(std::size_t activity) const;
  // The bundle an activity belongs to; its update token; its pushes so far.
  std::string bundleOf(std::size_t activity) const;
  std::optional<std::string> tokenOf(std::size_t activity) const;
  std::size_t pushesOf(std::size_t activity) const;
  const PhoneSettings& settings() const { return settings_; }

private:
  struct Live;
  Delivery begin(const std::string& bundleId, const Json& start, std::optional<double> inputPushToken,
                 const Event& event, Diagnostics findings, bool byPush);
  std::string newToken();
  void say(Live& live, Delivery& out, std::size_t first, bool lookAhead);
  void keep(Live& live, std::string entry);
  void letGo(std::size_t activity, platform::system::Date at);
  const platform::host::AnyWidget& widget_;
  PhoneSettings settings_;
  std::uint64_t drawn_ = 0;
  std::size_t started_ = 0;
  std::map<std::string, std::string, std::less<>> pushToStart_; // bundle id → token
  // Every token the phone gave: its kind, app and activity, and for an
  // activity's when it leaves the phone with nothing more sent.
  struct TokenEntry {
    TokenState state = TokenState::unknown;
    std::string bundleId;
    std::optional<std::size_t> activity;
    std::optional<platform::system::Date> leavesAt;
    std::optional<platform::system::Date> since;
  };
  std::map<std::string, TokenEntry, std::less<>> tokenTable_;
  // Tokens no longer reachable, oldest first, so the table stays bounded.
  std::deque<std::string> deadTokens_;
  std::map<std::size_t, std::unique_ptr<Live>> live_;
};

} // namespace simulator
