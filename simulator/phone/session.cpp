#include "simulator/phone/session.hpp"

#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <compare>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

// GCC 12 sees the effects' vector grow, moves each variant, and takes an
// Answer's fields for uninitialised in the alternatives it did not hold (a
// known false positive of its variant's move); every Answer here is built
// whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace simulator {

namespace sys = platform::system;
using sys::Date;
using namespace session;

namespace {

constexpr std::string_view topicSuffix = ".push-type.liveactivity";

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

int statusOfRule(std::string_view id) { return static_cast<int>(rules::rule(id).amount); }

std::int64_t millis(double unix) { return static_cast<std::int64_t>(std::floor(unix * 1000)); }

std::string iso(double unix) { return Date::fromUnix(unix).iso8601(); }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// An event as `timeline` prints its log.
std::string eventLine(const TimelineEvent& e) {
  return e.at.iso8601() + "  " + e.what + ": " + (e.applied ? "applied" : "ignored") +
         (e.reason.empty() ? "" : " (" + e.reason + ")") + (e.rebuilt ? "; views rebuilt" : "");
}

} // namespace

namespace {

PhoneSettings phoneFor(const SessionSettings& settings) {
  PhoneSettings phone = settings.phone;
  phone.records = settings.recording;
  phone.shows = settings.preview;
  return phone;
}

} // namespace

PushSession::PushSession(const platform::host::AnyWidget& widget, SessionSettings settings)
    : settings_(std::move(settings)), phone_(widget, phoneFor(settings_)),
      chance_(settings_.seed * 0x9e3779b97f4a7c15ULL + 1) {
  injectedCount_.assign(settings_.conditions.injections.size(), 0);
  injectedSince_.assign(settings_.conditions.injections.size(), std::nullopt);
  reached_ = phoneDate(settings_.startedAt);
  wasOffline_ = offlineAt(settings_.startedAt);
  shownDocument_ = firstDocument();
}

Date PushSession::phoneDate(double at) const {
  // Through the recording's own text, so the instant the replay reads is this one, to the bit.
  const Date exact = Date::fromUnix(at + settings_.clockOffset);
  return Date::parseISO8601(exact.iso8601()).value_or(exact);
}

std::string PushSession::firstDocument() const {
  // A scenario with no start: the phone as it is before any activity.
  return sys::jsonText(Json{{"systemVersion", settings_.phone.systemVersion.string()}, {"pushes", Json::array()}});
}

Json PushSession::firstFacts() const {
  Json conditions = Json::array();
  for (const std::string& line : settings_.conditions.described())
    conditions.push_back(line);
  return Json{{"pushes", Json::array()},
              {"phone",
               {{"clockOffset", settings_.clockOffset},
                {"online", !offlineAt(settings_.startedAt)},
                {"conditions", conditions}}}};
}

Effects PushSession::handle(const Message& message) {
  Effects out;
  std::visit(Overloaded{
                 [&](const Push& p) {
                   try {
                     push(p, out);
                   } catch (const std::bad_alloc&) {
                     // Nothing is taken that cannot be applied: the server is told to come back.
                     out.clear();
                     out.push_back(Answer{p.ticket, statusOfRule("reason.ServiceUnavailable"), "ServiceUnavailable",
                                          std::nullopt, Answer::Close::none});
                   }
                 },
                 [&](const Refusal& r) { refused(r, out); },
                 [&](const TokensAsked& t) {
                   tick(t.at, out);
                   out.push_back(Tokens{t.ticket, sys::jsonText(phone_.tokens(phoneDate(t.at)), 2) + "\n"});
                 },
                 [&](const Tick& t) { tick(t.at, out); },
                 [&](const AppStart& a) { appStart(a, out); },
                 [&](const Finish& f) { finish(f.at, out); },
             },
             message);
  wake(out);
  return out;
}

bool PushSession::offlineAt(double at) const {
  return std::any_of(settings_.conditions.offline.begin(), settings_.conditions.offline.end(),
                     [&](const OfflineSpan& s) { return at >= s.from && at < s.from + s.lasting; });
}

const Injection* PushSession::injected(const Push& p) {
  const std::vector<Injection>& rules = settings_.conditions.injections;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Injection& r = rules[i];
    if (r.after && received_ <= *r.after) continue;
    if (r.at && p.receivedAt < *r.at) continue;
    if (r.lasting) {
      const double from = r.at ? *r.at : injectedSince_[i].value_or(p.receivedAt);
      if (p.receivedAt >= from + *r.lasting) continue;
    }
    if (r.token && *r.token != lowered(p.token)) continue;
    if (r.count && injectedCount_[i] >= *r.count) continue;
    if (r.share && std::uniform_real_distribution<double>(0, 1)(chance_) >= *r.share) continue;
    ++injectedCount_[i];
    if (!injectedSince_[i]) injectedSince_[i] = p.receivedAt;
    return &r;
  }
  return nullptr;
}

bool PushSession::withinBudget(std::deque<double>& spent, const Budget& budget, double at) {
  while (!spent.empty() && spent.front() <= at - budget.period)
    spent.pop_front();
  return spent.size() < budget.count;
}

void PushSession::logAnswer(const std::string& apnsId, const std::string& path, int status, const std::string& reason,
                            double at, const Json& headers, const std::string& note) {
  if (!settings_.preview) return;
  Json entry{{"at", iso(at)}, {"apnsId", apnsId}, {"path", path}};
  // A GOAWAY answers no status of its own.
  entry["status"] = status != 0 ? Json(status) : Json("GOAWAY");
  if (!reason.empty()) entry["reason"] = reason;
  entry["headers"] = headers;
  if (!note.empty()) entry["note"] = note;
  answers_.push_back(std::move(entry));
  while (answers_.size() > settings_.answersShown)
    answers_.pop_front();
  pageOwed_ = true;
}

void PushSession::said(const Delivery& d, const std::string& heading, const std::string& where, Effects& out) {
  std::string lines = heading.empty() ? std::string() : heading + "\n";
  const std::string activity = d.activity ? "activity " + std::to_string(*d.activity + 1) : std::string();
  for (const TimelineEvent& e : d.events)
    lines += (heading.empty() ? activity + ": " : std::string("  ")) + eventLine(e) + "\n";
  for (const std::string& note : d.notes)
    lines += "  " + note + "\n";
  if (d.started) {
    const std::string owner = phone_.bundleOf(*d.activity);
    lines += "  " + activity + " started" + (owner.empty() ? "" : " for " + owner + std::string(topicSuffix)) +
             (d.startedToken ? ": update token " + *d.startedToken : ": no update token") + "\n";
  }
  if (lines.empty() && d.findings.empty()) return;
  out.push_back(Print{std::move(lines), d.findings, where});
}

void PushSession::refused(const Refusal& r, Effects& out) {
  std::string line = "push " + r.apnsId + " at " + iso(r.receivedAt) + " " + r.path + ": " + std::to_string(r.status) +
                     " " + r.reason + (r.detail.empty() ? "" : " (" + r.detail + ")") + "\n";
  if (r.dropped > 0)
    line += "  (" + std::to_string(r.dropped) + " refusals before this one came faster than they could be told)\n";
  out.push_back(Print{std::move(line), {}, {}});
  logAnswer(r.apnsId, r.path, r.status, r.reason, r.receivedAt, r.headers, r.detail);
  publish(r.receivedAt, false, out);
}

void PushSession::push(const Push& p, Effects& out) {
  tick(p.receivedAt, out);
  ++received_;
  const std::string path = "/3/device/" + p.token;
  const std::string heading = "push " + p.apnsId + " at " + iso(p.receivedAt) + " " + path;
  const auto answer = [&](int status, std::string reason, std::optional<std::int64_t> timestamp, std::string note) {
    out.push_back(Print{heading + ": " + std::to_string(status) + (reason.empty() ? "" : " " + reason) +
                            (note.empty() ? "" : "\n  " + note) + "\n",
                        {},
                        {}});
    logAnswer(p.apnsId, path, status, reason, p.receivedAt, p.headers, note);
    publish(p.receivedAt, false, out);
    out.push_back(Answer{p.ticket, status, std::move(reason), timestamp, Answer::Close::none});
  };
  // A connection said goodbye to takes nothing after the GOAWAY: the client
  // sends those pushes again on a new one.
  if (const auto closed = closed_.find(p.connection); closed != closed_.end() && p.stream > closed->second) {
    out.push_back(Answer{p.ticket, 0, {}, std::nullopt, Answer::Close::refuse});
    return;
  }
  if (const Injection* injection = injected(p)) {
    const std::string note = "injected on demand (" + injection->text + "): no fault of the sender's";
    if (injection->kind == Injection::Kind::goAway) {
      closed_[p.connection] = p.stream - 2;
      // Connections come and go: the oldest said goodbye to are long gone.
      while (closed_.size() > settings_.phone.bounds.goneTokens)
        closed_.erase(closed_.begin());
      out.push_back(Print{heading + ": GOAWAY " + injection->goAwayReason + "\n  " + note + "\n", {}, {}});
      logAnswer(p.apnsId, path, 0, injection->goAwayReason, p.receivedAt, p.headers, note);
      publish(p.receivedAt, false, out);
      out.push_back(Answer{p.ticket, 0, injection->goAwayReason, std::nullopt, Answer::Close::goAway});
      return;
    }
    std::optional<std::int64_t> timestamp;
    if (injection->kind == Injection::Kind::unregistered || injection->kind == Injection::Kind::expiredToken) {
      // A token refused with a 410 stays refused.
      refusedTokens_.emplace(p.token, std::pair(injection->kind, p.receivedAt));
      refusedOrder_.push_back(p.token);
      // Bounded as the phone's own gone tokens are: the oldest are forgotten.
      while (refusedOrder_.size() > settings_.phone.bounds.goneTokens) {
        refusedTokens_.erase(refusedOrder_.front());
        refusedOrder_.pop_front();
      }
      timestamp = millis(p.receivedAt);
    }
    answer(statusOf(injection->kind), std::string(reasonOf(injection->kind)), timestamp, note);
    return;
  }
  if (const auto refused = refusedTokens_.find(p.token); refused != refusedTokens_.end()) {
    answer(statusOf(refused->second.first), std::string(reasonOf(refused->second.first)),
           millis(refused->second.second), "refused on demand since " + iso(refused->second.second));
    return;
  }
  const TokenLookup found = phone_.lookup(p.token, phoneDate(p.receivedAt));
  switch (found.state) {
  case TokenState::unknown: return answer(statusOfRule("reason.BadDeviceToken"), "BadDeviceToken", std::nullopt, "");
  case TokenState::replaced:
    return answer(statusOfRule("reason.ExpiredToken"), "ExpiredToken",
                  millis(found.since->timeIntervalSince1970() - settings_.clockOffset),
                  "the activity was given a new update token at " + found.since->iso8601() +
                      " (rule service.tokenRotation, a model)");
  case TokenState::gone: {
    const double left = found.since->timeIntervalSince1970() - settings_.clockOffset;
    if (p.receivedAt < left + settings_.conditions.goneAfter) {
      return answer(200, "", std::nullopt,
                    "taken, though the token's activity left the phone at " + found.since->iso8601() +
                        ": the service answers 410 from " + iso(left + settings_.conditions.goneAfter) +
                        " (rule service.delayedUnregistered, a model); the phone receives nothing");
    }
    return answer(statusOfRule("reason.Unregistered"), "Unregistered", millis(left + settings_.conditions.goneAfter),
                  "");
  }
  case TokenState::pushToStart:
  case TokenState::live: break;
  }
  // A token the phone gave for any app (no --bundle-id) fits every topic.
  if (!found.bundleId.empty() && found.bundleId != p.bundleId)
    return answer(statusOfRule("reason.DeviceTokenNotForTopic"), "DeviceTokenNotForTopic", std::nullopt, "");

  // Taken: the answer goes once the phone has it, or once it is held for it.
  const auto taken = [&](std::string note) {
    logAnswer(p.apnsId, path, 200, "", p.receivedAt, p.headers, note);
    out.push_back(Print{heading + ": 200\n" + (note.empty() ? "" : "  " + note + "\n"), {}, {}});
  };
  if (offlineAt(p.receivedAt)) {
    if (p.expiration && (*p.expiration == 0 || static_cast<double>(*p.expiration) <= p.receivedAt)) {
      taken(std::string("not stored: the phone is offline and apns-expiration is ") +
            (*p.expiration == 0 ? "0" : "past") + ", so the service drops it (rule service.storeOffline)");
    } else {
      const auto before = stored_.find(p.bundleId);
      taken("stored for the offline phone" +
            (before != stored_.end() ? " in place of push " + before->second.apnsId + ": the service keeps one per app"
                                     : std::string()) +
            " (rule service.storeOffline)");
      if (stored_.size() >= settings_.heldPushes && before == stored_.end()) stored_.erase(stored_.begin());
      stored_[p.bundleId] = p;
    }
    publish(p.receivedAt, false, out);
    out.push_back(Answer{p.ticket, 200, {}, std::nullopt, Answer::Close::none});
    return;
  }
  if (settings_.conditions.reorderWindow > 0) {
    // The bound on what is held: the earliest due goes first, early.
    if (held_.size() >= settings_.heldPushes) {
      auto first = held_.extract(held_.begin());
      reach(first.mapped(), p.receivedAt, out);
    }
    const double due =
        p.receivedAt + std::uniform_real_distribution<double>(0, settings_.conditions.reorderWindow)(chance_);
    taken("reaches the phone at " + iso(due) + " (rule service.reorder, a model)");
    held_.emplace(std::pair(due, heldOrder_++), p);
    publish(p.receivedAt, false, out);
    out.push_back(Answer{p.ticket, 200, {}, std::nullopt, Answer::Close::none});
    return;
  }
  logAnswer(p.apnsId, path, 200, "", p.receivedAt, p.headers, "");
  reach(p, p.receivedAt, out);
  out.push_back(Answer{p.ticket, 200, {}, std::nullopt, Answer::Close::none});
  publish(p.receivedAt, false, out);
}

void PushSession::reach(const Push& p, double at, Effects& out) {
  // The phone's clock never runs back: what it has applied stays applied.
  // To the millisecond, as the recording writes it, so the replay's instant
  // is the live one.
  const Date when = std::max(phoneDate(at), reached_);
  reached_ = when;
  const double phoneAt = when.timeIntervalSince1970();
  const bool late = at > p.receivedAt;
  const std::string heading = late
                                  ? "push " + p.apnsId + " reaches the phone at " + when.iso8601()
                                  : "push " + p.apnsId + " at " + iso(p.receivedAt) + " /3/device/" + p.token + ": 200";
  const std::string where = "push " + p.apnsId + " at " + (late ? when.iso8601() : iso(p.receivedAt));
  const TokenLookup found = phone_.lookup(p.token, when);
  if (found.state != TokenState::live && found.state != TokenState::pushToStart) {
    Delivery none;
    none.notes.push_back("nothing to apply: the token's activity is no longer on the phone");
    said(none, heading, where, out);
    return;
  }
  const std::string& bundle = p.bundleId;
  if (found.state == TokenState::live && p.priority == 10 && settings_.conditions.priorityBudget &&
      !withinBudget(urgent_[bundle], *settings_.conditions.priorityBudget, phoneAt)) {
    Delivery none;
    none.activity = found.activity;
    none.notes.push_back("not applied: the priority-10 budget of " +
                         std::to_string(settings_.conditions.priorityBudget->count) + " in " +
                         describeDuration(settings_.conditions.priorityBudget->period) +
                         " is spent, and the phone throttles it (rule service.throttling, a model)");
    said(none, heading, where, out);
    return;
  }
  const bool startsAllowed =
      !settings_.conditions.startBudget || withinBudget(starts_[bundle], *settings_.conditions.startBudget, phoneAt);
  Delivery d = phone_.deliver(Arrival{p.token, p.bundleId, p.body, when, p.headers, startsAllowed}, settings_.today);
  if (found.state == TokenState::live && p.priority == 10 && settings_.conditions.priorityBudget)
    urgent_[bundle].push_back(phoneAt);
  if (d.started && settings_.conditions.startBudget) starts_[bundle].push_back(phoneAt);
  said(d, heading, where, out);
  if (!d.activity) return;
  const std::size_t activity = *d.activity;
  shownActivity_ = activity;
  pageOwed_ = true;
  if (settings_.recording) {
    if (d.started) {
      recording_.insert(activity);
      out.push_back(RecordOpen{activity, d.recorded});
    } else if (recording_.count(activity) && !d.recorded.empty()) {
      out.push_back(RecordPush{activity, d.recorded});
    }
  }
  if (d.started) {
    sinceToken_[activity] = {0, phoneAt};
    return;
  }
  auto& since = sinceToken_[activity];
  ++since.first;
  // An activity that has left, or is leaving, keeps the token it has.
  if (settings_.conditions.rotateAfterPushes && since.first >= *settings_.conditions.rotateAfterPushes &&
      phone_.lookup(p.token, when).state == TokenState::live) {
    if (const auto token = phone_.replaceToken(activity, when)) {
      out.push_back(Print{"  activity " + std::to_string(activity + 1) + " is given a new update token " + *token +
                              " after " + std::to_string(since.first) +
                              " pushes; the old one is answered 410 ExpiredToken (rule service.tokenRotation, a "
                              "model)\n",
                          {},
                          {}});
      since = {0, phoneAt};
    }
  }
}

void PushSession::tick(double at, Effects& out) {
  // Held pushes whose time has come reach the phone, in the order they are due.
  while (!held_.empty() && held_.begin()->first.first <= at) {
    auto node = held_.extract(held_.begin());
    reach(node.mapped(), node.key().first, out);
  }
  const bool offline = offlineAt(at);
  if (offline != wasOffline_) {
    out.push_back(Print{std::string("the phone is ") + (offline ? "offline" : "back online") + " at " + iso(at) +
                            " (rule service.storeOffline)\n",
                        {},
                        {}});
    wasOffline_ = offline;
    pageOwed_ = true;
    if (!offline) {
      std::map<std::string, Push> stored;
      stored.swap(stored_);
      for (const auto& [bundle, p] : stored) {
        if (p.expiration && static_cast<double>(*p.expiration) <= at) {
          Delivery none;
          none.notes.push_back("expired while the phone was offline (apns-expiration " +
                               iso(static_cast<double>(*p.expiration)) + "): never delivered");
          said(none, "push " + p.apnsId, "push " + p.apnsId, out);
          continue;
        }
        reach(p, at, out);
      }
    }
  }
  if (const Date now = phoneDate(at); now > reached_) {
    reached_ = now;
    for (const Delivery& d : phone_.advanceTo(reached_)) {
      said(d, "", "activity " + std::to_string(d.activity.value_or(0) + 1) + " at " + reached_.iso8601(), out);
      pageOwed_ = true;
    }
  }
  if (settings_.conditions.rotateEvery) {
    for (auto& [activity, since] : sinceToken_) {
      if (reached_.timeIntervalSince1970() - since.second < *settings_.conditions.rotateEvery) continue;
      if (const auto token = phone_.replaceToken(activity, reached_)) {
        out.push_back(Print{"activity " + std::to_string(activity + 1) + " is given a new update token " + *token +
                                "; the old one is answered 410 ExpiredToken (rule service.tokenRotation, a model)\n",
                            {},
                            {}});
        pageOwed_ = true;
      }
      since = {0, reached_.timeIntervalSince1970()};
    }
  }
  // An activity no longer on the phone has no token to change.
  for (auto it = sinceToken_.begin(); it != sinceToken_.end();)
    it = phone_.tokenOf(it->first) ? std::next(it) : sinceToken_.erase(it);
  publish(at, false, out);
}

void PushSession::appStart(const AppStart& a, Effects& out) {
  tick(a.at, out);
  const Delivery d =
      phone_.startByApp(settings_.bundleId, a.state, a.staleDate, std::max(phoneDate(a.at), reached_), settings_.today);
  said(d, "the app starts an activity with " + a.source, "start " + a.source, out);
  if (!d.activity) return;
  shownActivity_ = d.activity;
  pageOwed_ = true;
  sinceToken_[*d.activity] = {0, reached_.timeIntervalSince1970()};
  if (settings_.recording && d.started) {
    recording_.insert(*d.activity);
    out.push_back(RecordOpen{*d.activity, d.recorded});
  }
  publish(a.at, true, out);
}

void PushSession::finish(double at, Effects& out) {
  // What was taken and is still held reaches the phone before the end.
  while (!held_.empty()) {
    auto node = held_.extract(held_.begin());
    reach(node.mapped(), std::max(at, node.key().first), out);
  }
  if (!stored_.empty()) {
    out.push_back(Print{std::to_string(stored_.size()) +
                            " push(es) stored for the offline phone were never delivered: it did not come back\n",
                        {},
                        {}});
  }
  tick(at, out);
  publish(at, true, out);
  for (std::size_t activity : recording_)
    out.push_back(RecordClose{activity});
  recording_.clear();
}

void PushSession::publish(double at, bool now, Effects& out) {
  if (!settings_.preview || !pageOwed_) return;
  if (!now && at - lastPublished_ < settings_.publishEvery) return;
  if (shownActivity_) {
    if (std::optional<std::string> shown = phone_.shown(*shownActivity_)) shownDocument_ = std::move(*shown);
  }
  Json facts = firstFacts();
  Json log = Json::array();
  for (const Json& entry : answers_)
    log.push_back(entry);
  facts["pushes"] = std::move(log);
  facts["phone"]["online"] = !offlineAt(at);
  facts["phone"]["tokens"] = phone_.tokens(phoneDate(at));
  out.push_back(Publish{shownDocument_, std::move(facts)});
  pageOwed_ = false;
  lastPublished_ = at;
}

void PushSession::wake(Effects& out) const {
  std::optional<double> next;
  const auto consider = [&](double at) {
    if (!next || at < *next) next = at;
  };
  if (!held_.empty()) consider(held_.begin()->first.first);
  for (const OfflineSpan& s : settings_.conditions.offline) {
    const double now = reached_.timeIntervalSince1970() - settings_.clockOffset;
    if (s.from > now) consider(s.from);
    if (s.from + s.lasting > now) consider(s.from + s.lasting);
  }
  if (const std::optional<Date> event = phone_.nextEvent())
    consider(event->timeIntervalSince1970() - settings_.clockOffset);
  if (pageOwed_ && settings_.preview) consider(lastPublished_ + settings_.publishEvery);
  if (settings_.conditions.rotateEvery) {
    for (const auto& [activity, since] : sinceToken_)
      consider(since.second + *settings_.conditions.rotateEvery - settings_.clockOffset);
  }
  if (next) out.push_back(Wake{*next});
}

} // namespace simulator
