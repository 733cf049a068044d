#pragma once

#include "platform/system/date.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What a team asks of the push service's stand-in beyond answering as the
// service does: failures on demand (a status for some pushes, a GOAWAY), and
// delivery as the service does it where it publishes no figure (pushes
// reordered, a phone offline, budgets, tokens that change), each a model
// the terminal and the page say is one. Written the same on the command
// line and in a file of rules (docs/push-service.md).
namespace simulator {

// A failure on demand.
struct Injection {
  enum class Kind {
    tooManyRequests,
    internalServerError,
    serviceUnavailable,
    shutdown,
    goAway,
    unregistered,
    expiredToken
  };
  Kind kind = Kind::serviceUnavailable;
  // The GOAWAY's reason, as its debug data says it.
  std::string goAwayReason = "Shutdown";
  // Which pushes it meets; every one set must hold. `after`: from the push
  // after the first N received on; `at` and `lasting`: from an instant (the
  // service's clock, UNIX seconds) and for how long (from `at`, or from the
  // first push it met); `share`: each push with this chance; `token`: pushes
  // to it; `count`: at most this many.
  std::optional<std::size_t> after;
  std::optional<double> at;
  std::optional<double> lasting;
  std::optional<double> share;
  std::optional<std::string> token;
  std::optional<std::size_t> count;
  // As written, to name it by.
  std::string text;
};

// The status and reason a kind answers, from the rulebook.
int statusOf(Injection::Kind kind);
std::string_view reasonOf(Injection::Kind kind);

struct Budget {
  std::size_t count = 0;
  double period = 0;
};

struct OfflineSpan {
  double from = 0; // the service's clock, UNIX seconds
  double lasting = 0;
  std::string text;
};

struct SessionConditions {
  std::vector<Injection> injections;
  // Accepted pushes reach the phone within this window of seconds, not in
  // the order they came (0: in order).
  double reorderWindow = 0;
  std::vector<OfflineSpan> offline;
  // The phone's budget of starts by push, and of priority-10 updates, over a
  // sliding period: off unless given.
  std::optional<Budget> startBudget;
  std::optional<Budget> priorityBudget;
  // An activity is given a new update token after this many pushes, or
  // this many seconds after its last was given.
  std::optional<std::size_t> rotateAfterPushes;
  std::optional<double> rotateEvery;
  // The service goes on taking pushes for a token whose activity left the
  // phone for this long before it answers 410 (the delayed 410).
  double goneAfter = 0;

  bool any() const {
    return !injections.empty() || reorderWindow > 0 || !offline.empty() || startBudget || priorityBudget ||
           rotateAfterPushes || rotateEvery || goneAfter > 0;
  }
  // One line per condition in force, each saying what it does and whether
  // it is a model, for the terminal and the page.
  std::vector<std::string> described() const;
};

// What does not read as a condition, with why.
struct ConditionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each reads the text its command-line option takes; instants are ISO 8601,
// seconds since 2001, or "+DURATION" after `startedAt` (UNIX seconds).
Injection readInjection(std::string_view text, double startedAt, platform::system::Date today);
OfflineSpan readOfflineSpan(std::string_view text, double startedAt, platform::system::Date today);
Budget readBudget(std::string_view text);
double readSpan(std::string_view text);
// "after=N" or "every=DURATION", into `conditions`.
void readRotation(std::string_view text, SessionConditions& conditions);

// A file of rules: {"inject": [TEXT or {"answer", "after", "at", "for",
// "share", "token", "count"}], "offline": [TEXT], "reorder", "startBudget",
// "priorityBudget", "rotateToken", "goneAfter"}, each TEXT as its option
// writes it; added to `conditions`.
void readConditions(const nlohmann::ordered_json& rules, double startedAt, platform::system::Date today,
                    SessionConditions& conditions);

} // namespace simulator
