#pragma once

#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/phone/conditions.hpp"
#include "simulator/phone/phone.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The push service's session with its phone, as one actor in the manner of
// a store: `(state, message) -> (state, effects)`. It owns the phone, the
// order pushes reach it in, the tokens, what is held for later (pushes being
// reordered, pushes stored for an offline phone), the failures asked for,
// the log of answers the page shows and when the page and the recording are
// told. The network room hands it one message at a time, in the order they
// came, and performs what it answers: it reads no clock, touches no socket
// or file, and draws its chances from its seed, so the same messages give
// the same effects.
namespace simulator {

namespace session {

// A push whose request the service's own checks passed (path, headers,
// provider token, size): whether it is taken depends on the token, and on
// what the session has been asked to do.
struct Push {
  std::uint64_t ticket = 0;
  // Which connection and stream it came on, for a GOAWAY.
  std::uint64_t connection = 0;
  std::int32_t stream = 0;
  std::string apnsId;
  std::string token;
  std::string bundleId;
  std::string body;
  // The apns-* headers as sent, the id answered with among them.
  Json headers = Json::object();
  int priority = 10;
  // apns-expiration (UNIX seconds; 0: not stored), when sent.
  std::optional<std::int64_t> expiration;
  // When the service received it, on its own clock (UNIX seconds).
  double receivedAt = 0;
};
// A request the service refused by itself, for the log. `dropped`: refusals
// since the last that the network room had no room to tell of.
struct Refusal {
  std::string apnsId;
  std::string path;
  int status = 0;
  std::string reason;
  // Why, where the answer's reason alone does not say it.
  std::string detail;
  double receivedAt = 0;
  Json headers = Json::object();
  std::size_t dropped = 0;
};
struct TokensAsked {
  std::uint64_t ticket = 0;
  double at = 0;
};
// The clock moved: what time brings is applied up to here.
struct Tick {
  double at = 0;
};
// The app starts an activity itself, with a content state.
struct AppStart {
  Json state;
  std::optional<double> staleDate;
  std::string source;
  double at = 0;
};
// The service is stopping: what was accepted is delivered where it can be,
// and the recordings are closed.
struct Finish {
  double at = 0;
};

using Message = std::variant<Push, Refusal, TokensAsked, Tick, AppStart, Finish>;

// The answer to a push. `close`: the stream is refused instead, or the
// connection is closed with a GOAWAY whose data gives `reason`.
struct Answer {
  std::uint64_t ticket = 0;
  int status = 200;
  std::string reason;
  // For a 410: since when, in milliseconds since 1970.
  std::optional<std::int64_t> timestamp;
  enum class Close { none, goAway, refuse } close = Close::none;
};
// Lines for the terminal: `out` for standard output, and findings for
// standard error, each named by `where`, as `check` prints them.
struct Print {
  std::string out;
  Diagnostics findings;
  std::string where;
};
// An activity's recording: begun with the scenario's head, a push appended,
// closed. The file is a whole scenario after each.
struct RecordOpen {
  std::size_t activity = 0;
  std::string start;
};
struct RecordPush {
  std::size_t activity = 0;
  std::string entry;
};
struct RecordClose {
  std::size_t activity = 0;
};
// The page's document (the activity pushed to last, or a phone with no
// activity) and what it is told besides.
struct Publish {
  std::string document;
  Json facts;
};
struct Tokens {
  std::uint64_t ticket = 0;
  std::string body;
};
// The session wants a Tick at this instant, at the latest.
struct Wake {
  double at = 0;
};

using Effect = std::variant<Wake, Answer, Print, RecordOpen, RecordPush, RecordClose, Publish, Tokens>;
using Effects = std::vector<Effect>;

} // namespace session

struct SessionSettings {
  PhoneSettings phone;
  // The app whose topics the service takes; empty: any app's.
  std::string bundleId;
  // The phone's clock is the service's shifted by this (seconds).
  double clockOffset = 0;
  // For recognising a UNIX time given as seconds since 2001.
  platform::system::Date today;
  bool recording = false;
  bool preview = false;
  SessionConditions conditions;
  // The service's start, on its clock.
  double startedAt = 0;
  std::uint64_t seed = 0;
  // Answers the page lists, the newest last; the least time between two
  // documents the page is sent while pushes pour in.
  std::size_t answersShown = 20;
  double publishEvery = 0.02;
  // Pushes held at once, for reordering, across every activity (tool.sessionKeeps).
  std::size_t heldPushes = 4096;
};

class PushSession {
public:
  PushSession(const platform::host::AnyWidget& widget, SessionSettings settings);

  session::Effects handle(const session::Message& message);

  // The page's document before anything happened: a phone with no activity.
  std::string firstDocument() const;
  Json firstFacts() const;
  const Phone& phone() const { return phone_; }
  Phone& phone() { return phone_; }
  std::string pushToStartToken() { return phone_.pushToStartToken(settings_.bundleId); }

private:
  struct Held {
    double due = 0;
    std::uint64_t order = 0;
    session::Push push;
  };
  void push(const session::Push& p, session::Effects& out);
  void refused(const session::Refusal& r, session::Effects& out);
  void tick(double at, session::Effects& out);
  void finish(double at, session::Effects& out);
  void appStart(const session::AppStart& a, session::Effects& out);
  // The push reaches the phone at `at` (the service's clock).
  void reach(const session::Push& p, double at, session::Effects& out);
  void said(const Delivery& d, const std::string& heading, const std::string& where, session::Effects& out);
  void logAnswer(const std::string& apnsId, const std::string& path, int status, const std::string& reason, double at,
                 const Json& headers, const std::string& note);
  void publish(double at, bool now, session::Effects& out);
  void wake(session::Effects& out) const;
  bool offlineAt(double at) const;
  // The phone's clock at the service's `at`, to the millisecond, as the
  // recording writes instants: the replay's instants are then the live ones.
  platform::system::Date phoneDate(double at) const;
  const Injection* injected(const session::Push& p);
  bool withinBudget(std::deque<double>& spent, const Budget& budget, double at);

  SessionSettings settings_;
  Phone phone_;
  std::mt19937_64 chance_;
  std::size_t received_ = 0;
  // What each injection has met so far, and when it first did.
  std::vector<std::size_t> injectedCount_;
  std::vector<std::optional<double>> injectedSince_;
  // Tokens refused on demand with a 410, and since when.
  std::map<std::string, std::pair<Injection::Kind, double>, std::less<>> refusedTokens_;
  std::deque<std::string> refusedOrder_;
  // Connections said goodbye to, with the last stream taken on each.
  std::map<std::uint64_t, std::int32_t> closed_;
  // Pushes being reordered, by when each reaches the phone.
  std::multimap<std::pair<double, std::uint64_t>, session::Push> held_;
  std::uint64_t heldOrder_ = 0;
  // Stored for the offline phone: one per app, the latest.
  std::map<std::string, session::Push> stored_;
  bool wasOffline_ = false;
  // Starts and priority-10 updates per app, within the budgets' periods.
  std::map<std::string, std::deque<double>> starts_, urgent_;
  // Per activity: pushes since its token was given, and when it was.
  std::map<std::size_t, std::pair<std::size_t, double>> sinceToken_;
  // The phone's clock as far as it has gone.
  platform::system::Date reached_;
  // The page.
  std::deque<Json> answers_;
  std::optional<std::size_t> shownActivity_;
  std::string shownDocument_;
  bool pageOwed_ = false;
  double lastPublished_ = -1e300;
  std::set<std::size_t> recording_;
};

} // namespace simulator
