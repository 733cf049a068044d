#include "simulator/phone/conditions.hpp"

#include "simulator/findings/describe.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace simulator {

namespace sys = platform::system;
using Json = nlohmann::ordered_json;

namespace {

using Kind = Injection::Kind;

struct KindName {
  Kind kind;
  std::string_view reason;
  std::string_view status; // the number a person may write instead
  std::string_view rule;
};
constexpr KindName kinds[] = {
    {Kind::tooManyRequests, "TooManyRequests", "429", "reason.TooManyRequests"},
    {Kind::internalServerError, "InternalServerError", "500", "reason.InternalServerError"},
    {Kind::serviceUnavailable, "ServiceUnavailable", "503", "reason.ServiceUnavailable"},
    {Kind::shutdown, "Shutdown", "", "reason.Shutdown"},
    {Kind::unregistered, "Unregistered", "410", "reason.Unregistered"},
    {Kind::expiredToken, "ExpiredToken", "", "reason.ExpiredToken"},
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    throw ConditionError(std::string(what) + ": a whole number, not " + quoteText(text));
  return value;
}

double instant(std::string_view text, double startedAt, sys::Date today) {
  if (text.starts_with("+")) {
    const std::optional<double> after = parseDuration(text.substr(1));
    if (!after) throw ConditionError("at: +DURATION after the service started (+30s, +2m), not " + quoteText(text));
    return startedAt + *after;
  }
  const InstantReading reading = parseInstant(text, today);
  if (!reading.date) throw ConditionError("at: " + reading.error);
  return reading.date->timeIntervalSince1970();
}

double share(std::string_view text) {
  std::optional<double> value;
  if (text.ends_with("%")) {
    if (const auto percent = parseDecimal(text.substr(0, text.size() - 1))) value = *percent / 100;
  } else {
    value = parseDecimal(text);
  }
  if (!value || !(*value > 0 && *value <= 1))
    throw ConditionError("share: a share of pushes, above 0 and at most 1 (0.25, or 25%), not " + quoteText(text));
  return *value;
}

const KindName* kindNamed(std::string_view text) {
  for (const KindName& k : kinds) {
    if (lower(text) == lower(k.reason) || (!k.status.empty() && text == k.status)) return &k;
  }
  return nullptr;
}

// Spans under a second (a reordering window) in milliseconds, the rest as elsewhere.
std::string describeSpan(double seconds) {
  if (seconds < 1) return std::to_string(static_cast<long>(std::lround(seconds * 1000))) + " ms";
  return describeDuration(seconds);
}

} // namespace

int statusOf(Injection::Kind kind) {
  for (const KindName& k : kinds) {
    if (k.kind == kind) return static_cast<int>(rules::rule(k.rule).amount);
  }
  return 0; // a GOAWAY answers no status
}

std::string_view reasonOf(Injection::Kind kind) {
  for (const KindName& k : kinds) {
    if (k.kind == kind) return k.reason;
  }
  return "GOAWAY";
}

double readSpan(std::string_view text) {
  const std::optional<double> span = parseDuration(text);
  if (!span) throw ConditionError("a span such as 500ms, 30s, 2m or 1h, not " + quoteText(text));
  return *span;
}

Injection readInjection(std::string_view text, double startedAt, sys::Date today) {
  Injection out;
  out.text = std::string(text);
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    parts.push_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  const std::string_view what = parts.front();
  if (lower(what.substr(0, std::min<std::size_t>(what.size(), 6))) == "goaway") {
    out.kind = Kind::goAway;
    if (what.size() > 6) {
      if (what[6] != '=' || what.size() == 7)
        throw ConditionError("GOAWAY=REASON names its reason, as GOAWAY=Shutdown");
      out.goAwayReason = std::string(what.substr(7));
    }
  } else if (const KindName* k = kindNamed(what)) {
    out.kind = k->kind;
  } else {
    throw ConditionError(quoteText(what) +
                         " is no failure the stand-in gives: 429 or TooManyRequests, 500 or InternalServerError, 503 "
                         "or ServiceUnavailable, Shutdown, GOAWAY or GOAWAY=REASON, 410 or Unregistered, ExpiredToken");
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos)
      throw ConditionError(quoteText(part) + ": a condition is NAME=VALUE (after, at, for, share, token, count)");
    const std::string_view name = part.substr(0, equals), value = part.substr(equals + 1);
    if (name == "after") {
      out.after = count(value, "after");
    } else if (name == "at") {
      out.at = instant(value, startedAt, today);
    } else if (name == "for") {
      out.lasting = readSpan(value);
    } else if (name == "share") {
      out.share = share(value);
    } else if (name == "token") {
      if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isxdigit(c); }))
        throw ConditionError("token: a device token in hexadecimal, not " + quoteText(value));
      out.token = lower(value);
    } else if (name == "count") {
      out.count = count(value, "count");
    } else {
      throw ConditionError(quoteText(name) + " is no condition: after=N, at=T, for=DURATION, share=P, token=HEX, "
                                             "count=N");
    }
  }
  return out;
}

OfflineSpan readOfflineSpan(std::string_view text, double startedAt, sys::Date today) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos)
    throw ConditionError("FROM/DURATION, as +30s/2m (from 30 s after the start, for two minutes), not " +
                         quoteText(text));
  OfflineSpan out;
  out.text = std::string(text);
  out.from = instant(text.substr(0, slash), startedAt, today);
  out.lasting = readSpan(text.substr(slash + 1));
  return out;
}

Budget readBudget(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos)
    throw ConditionError("a budget is N/PERIOD, as 10/1h (ten in any hour), not " + quoteText(text));
  Budget out;
  out.count = count(text.substr(0, slash), "a budget's count");
  out.period = readSpan(text.substr(slash + 1));
  return out;
}

void readRotation(std::string_view text, SessionConditions& conditions) {
  if (text.starts_with("after=")) {
    conditions.rotateAfterPushes = count(text.substr(6), "after");
    if (*conditions.rotateAfterPushes == 0) throw ConditionError("after: at least one push");
  } else if (text.starts_with("every=")) {
    conditions.rotateEvery = readSpan(text.substr(6));
  } else {
    throw ConditionError("a new token after=N pushes or every=DURATION, not " + quoteText(text));
  }
}

void readConditions(const Json& rules, double startedAt, sys::Date today, SessionConditions& conditions) {
  if (!rules.is_object()) throw ConditionError("the rules must be a dictionary");
  const auto text = [](const Json& value, const std::string& key) -> std::string {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return number(value.get<double>());
    throw ConditionError("\"" + key + "\" must be text as its option takes it");
  };
  for (const auto& [key, value] : rules.items()) {
    if (key == "inject") {
      if (!value.is_array()) throw ConditionError("\"inject\" must be a list");
      for (const Json& rule : value) {
        if (rule.is_string()) {
          conditions.injections.push_back(readInjection(rule.get<std::string>(), startedAt, today));
          continue;
        }
        if (!rule.is_object() || !rule.contains("answer"))
          throw ConditionError("each of \"inject\" is text, or a dictionary with \"answer\"");
        // The dictionary says what the text would: one reading for both.
        std::string written = text(rule.at("answer"), "answer");
        for (const auto& [name, condition] : rule.items()) {
          if (name == "answer") continue;
          written += "," + name + "=" + text(condition, name);
        }
        conditions.injections.push_back(readInjection(written, startedAt, today));
      }
    } else if (key == "offline") {
      if (!value.is_array()) throw ConditionError("\"offline\" must be a list of FROM/FOR");
      for (const Json& span : value)
        conditions.offline.push_back(readOfflineSpan(text(span, key), startedAt, today));
    } else if (key == "reorder") {
      conditions.reorderWindow = readSpan(text(value, key));
    } else if (key == "startBudget") {
      conditions.startBudget = readBudget(text(value, key));
    } else if (key == "priorityBudget") {
      conditions.priorityBudget = readBudget(text(value, key));
    } else if (key == "rotateToken") {
      readRotation(text(value, key), conditions);
    } else if (key == "goneAfter") {
      conditions.goneAfter = readSpan(text(value, key));
    } else {
      throw ConditionError("\"" + key +
                           "\" is no rule: inject, offline, reorder, startBudget, priorityBudget, "
                           "rotateToken, goneAfter");
    }
  }
}

std::vector<std::string> SessionConditions::described() const {
  std::vector<std::string> out;
  for (const Injection& i : injections)
    out.push_back("injected on demand: " + i.text);
  if (reorderWindow > 0)
    out.push_back("pushes reordered within " + describeSpan(reorderWindow) + " (rule service.reorder, a model)");
  for (const OfflineSpan& span : offline)
    out.push_back("the phone offline " + span.text + " (rule service.storeOffline)");
  if (startBudget)
    out.push_back("push-to-start budget: " + std::to_string(startBudget->count) + " starts in any " +
                  describeSpan(startBudget->period) + " (rule service.startBudget, a model)");
  if (priorityBudget)
    out.push_back("priority-10 budget: " + std::to_string(priorityBudget->count) + " updates in any " +
                  describeSpan(priorityBudget->period) + " (rule service.throttling, a model)");
  if (rotateAfterPushes)
    out.push_back("a new update token after every " + std::to_string(*rotateAfterPushes) +
                  " pushes to an activity (rule service.tokenRotation, a model)");
  if (rotateEvery)
    out.push_back("a new update token every " + describeSpan(*rotateEvery) + " (rule service.tokenRotation, a model)");
  if (goneAfter > 0)
    out.push_back("a gone activity's token answered 410 only " + describeSpan(goneAfter) +
                  " after it left (rule service.delayedUnregistered, a model)");
  return out;
}

} // namespace simulator
