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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

// The phone a push service delivers to: its push tokens, the activities
// pushes and the app start, and what it makes of each push. Each push is read
// as a scenario's push is read and applied by the timeline's own driver, so
// what the phone shows and finds is what `timeline` shows and finds when the
// session it records is replayed. It reads no clock: every instant comes in.
namespace simulator {

struct PhoneSettings {
  platform::system::OperatingSystemVersion systemVersion = platform::system::SystemVersion::defaultVersion;
  LifecycleContext lifecycle;
  // Tokens are drawn from this, so a phone started again gives its app the
  // same push-to-start token and a server's stored one keeps working.
  std::uint64_t seed = 0;
};

// What a token is, as the phone knows it at an instant.
enum class TokenState { unknown, pushToStart, live, gone };
struct TokenLookup {
  TokenState state = TokenState::unknown;
  std::string bundleId;
  // For a gone one: when its activity left the phone.
  std::optional<platform::system::Date> goneAt;
};

// A push the service accepted, as it reaches the phone.
struct Arrival {
  std::string token;
  std::string bundleId;
  std::string_view body;
  platform::system::Date receivedAt;
  // The request's headers, kept with the push in the recording.
  Json headers = Json::object();
};

// What the phone made of one push or start.
struct Delivery {
  // The activity it went to or made, when there is one.
  std::optional<std::size_t> activity;
  // The update token of an activity it started.
  std::optional<std::string> startedToken;
  // Where it is written in its activity's scenario ("/start", "/pushes/2").
  std::string path;
  // The events it brought, time's own before it included.
  std::vector<TimelineEvent> events;
  // Its reading's findings, its steps', and what it changed of what is to come.
  Diagnostics findings;
};

class Phone {
public:
  Phone(const platform::host::AnyWidget& widget, PhoneSettings settings);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  // The app's push-to-start token, made on first asking. Everything but
  // `lookup` is for one thread at a time; `lookup` may be asked from another
  // while that one works.
  std::string pushToStartToken(const std::string& bundleId);
  TokenLookup lookup(std::string_view token, platform::system::Date now) const;

  // The app starts an activity itself with `state` (a content state) at `at`.
  Delivery startByApp(const std::string& bundleId, const Json& state, std::optional<double> staleDateUnix,
                      platform::system::Date at, platform::system::Date today);
  // A push to a push-to-start or an update token (which lookup says it is).
  Delivery deliver(const Arrival& arrival, platform::system::Date today);

  // {"pushToStart": [{"topic", "token"}], "activities": [{"token", "topic",
  // "status", "startedAt", "pushes"}]}, as at `now`.
  Json tokens(platform::system::Date now) const;
  std::size_t activities() const;
  // An activity's session as a scenario file holds it.
  const Json& scenario(std::size_t activity) const;
  // The bundle an activity belongs to.
  const std::string& bundleOf(std::size_t activity) const;

private:
  struct Live;
  Delivery begin(const std::string& bundleId, Json document, const Event& start, Diagnostics findings);
  std::string newToken();
  const platform::host::AnyWidget& widget_;
  PhoneSettings settings_;
  std::uint64_t drawn_ = 0;
  std::map<std::string, std::string, std::less<>> pushToStart_;  // bundle id → token
  std::map<std::string, std::size_t, std::less<>> updateTokens_; // token → activity
  // What `lookup` reads: each token's kind and app and, for an activity's,
  // when it leaves the phone with nothing more sent. Guarded on its own, so
  // a service may ask of a token while the phone applies a push.
  struct TokenEntry {
    TokenState state = TokenState::unknown;
    std::string bundleId;
    std::optional<platform::system::Date> leavesAt;
  };
  std::map<std::string, TokenEntry, std::less<>> tokenTable_;
  mutable std::shared_mutex tokenLock_;
  void noteLeaving(const std::string& token, std::optional<platform::system::Date> leavesAt);
  std::vector<std::unique_ptr<Live>> live_;
};

} // namespace simulator
