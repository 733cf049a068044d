// `push-service`: a local stand-in for the push service's provider
// interface. A team's real server sends its real pushes here; the service
// answers as the real one does, and a simulated phone reads each push it
// accepts as `check` and `timeline` read it, says what it found on the
// terminal, and can record the session as a scenario `timeline` replays.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/options.hpp"
#include "cli/output_files.hpp"
#include "cli/preview_server.hpp"
#include "cli/stop_signals.hpp"
#include "cli/terminal.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "server/preview_server.hpp"
#include "server/push/provider_api.hpp"
#include "server/push/push_server.hpp"
#include "server/push/tls_files.hpp"
#include "simulator/findings/describe.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/phone/phone.hpp"
#include "simulator/rules.hpp"
#include "simulator/show/show.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace cli {

namespace {

namespace sys = platform::system;
namespace push = server::push;
using simulator::Json;

using MakePushServerEntry = push::PushServer* (*)(push::PushHandlers* handlers, push::PushServerOptions* options);
constexpr const char* makePushServerEntryName = "offer_activity_make_push_server";

constexpr std::string_view topicSuffix = ".push-type.liveactivity";

// Kept per user, so the certificate authority a developer trusted once stays.
std::string defaultTlsDir() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
    return std::string(state) + "/offer-activity/push-service";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return std::string(home) + "/.local/state/offer-activity/push-service";
  return "offer-activity-push-service";
}

double unixNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// A recorded session's file for an activity: the one named for the first,
// NAME-2.json and on for the ones after it.
std::filesystem::path recordFileFor(const std::string& record, std::size_t activity) {
  if (activity == 0) return record;
  const std::filesystem::path path(record);
  return path.parent_path() / (path.stem().string() + "-" + std::to_string(activity + 1) + path.extension().string());
}

// The session as the preview page is handed it: whole while it fits what
// the page sends back, else the start and the latest pushes that fit. Only
// the pushes kept are written out, so a long session costs no more per push.
// Whether a push's body is an end, as the phone will read it.
bool endsActivity(const std::string& body) {
  const Json payload = Json::parse(body, nullptr, false);
  if (!payload.is_object()) return false;
  const auto aps = payload.find("aps");
  if (aps == payload.end() || !aps->is_object()) return false;
  const auto event = aps->find("event");
  return event != aps->end() && event->is_string() && event->get<std::string>() == "end";
}

// One answer as the page lists it: when, to what, what was answered, and
// the apns-* headers it came with.
Json answerEntry(double receivedAt, const std::string& apnsId, const std::string& path, int status,
                 const std::string& reason, const Json& headers) {
  Json entry{{"at", sys::Date::fromUnix(receivedAt).iso8601()}, {"apnsId", apnsId}, {"path", path}, {"status", status}};
  if (!reason.empty()) entry["reason"] = reason;
  entry["headers"] = headers;
  return entry;
}

std::string shownSession(const Json& session) {
  Json shown{{"systemVersion", session.value("systemVersion", "")}, {"start", session.at("start")}};
  std::size_t size = sys::jsonText(shown).size() + 16;
  const Json& pushes = session.at("pushes");
  std::size_t first = pushes.size();
  while (first > 0) {
    const std::size_t more = sys::jsonText(pushes[first - 1]).size() + 1;
    if (size + more > simulator::rules::servedFileLimit) break;
    size += more;
    --first;
  }
  shown["pushes"] = Json::array();
  for (std::size_t i = first; i < pushes.size(); ++i)
    shown["pushes"].push_back(pushes[i]);
  return sys::jsonText(shown);
}

class PushServiceCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription c{"push-service",
                         "a local stand-in for the push service: a server's real pushes, shown on a simulated phone"};
    c.option("--port", port_, "the port to listen on; 0 picks a free one")
        .valueShownAs("N")
        .between(0, 65535)
        .showDefault();
    c.option("--host", host_, "the address to listen on").valueShownAs("ADDR").showDefault();
    c.flag("--plaintext", plaintext_,
           "cleartext HTTP/2 with prior knowledge instead of TLS, for clients that allow it");
    c.option("--tls-dir", tlsDir_,
             "where the local certificate authority and the server's certificate are kept (made on first start)")
        .valueShownAs("DIR")
        .showDefault("$XDG_STATE_HOME/offer-activity/push-service");
    c.option("--auth-key", authKey_, "the .p8 key provider tokens are signed with: signatures are verified")
        .valueShownAs("FILE");
    c.option("--key-id", keyId_, "the key's identifier, which tokens' kid must name").valueShownAs("ID");
    c.option("--team-id", teamId_, "the team, which tokens' iss must name").valueShownAs("ID");
    c.option("--bundle-id", bundleId_, "take only this app's topic (default: any topic ending .push-type.liveactivity)")
        .valueShownAs("ID");
    c.option("--start", start_, "the app starts an activity itself with this content state (or a payload's)")
        .valueShownAs("STATE");
    c.option("--clock-offset", clockOffset_, "the phone's and service's clock, shifted by DURATION (2h, -30m)")
        .valueShownAs("DURATION");
    c.option("--record", record_,
             "write every push accepted, with its arrival time and headers, as a scenario file (docs/scenarios.md)")
        .valueShownAs("FILE");
    c.option("--preview-port", previewPort_,
             "also serve the preview page for the phone on this port of the loopback (0: any free one)")
        .valueShownAs("N");
    addSystemVersionOption(c, settings_);
    c.footer = "Example:\n  offer-activity push-service --bundle-id com.example.offers --record session.json";
    return c;
  }

  int run(const Environment& env) override {
    const StopSignals stopSignals; // before any thread is started
    if (env.widgets.empty()) throw Failure(exitSoftware, "the bundle has no widget");
    const platform::host::AnyWidget& widget = env.widgets.front();
    const simulator::Settings settings = settingsOf(settings_);
    const sys::OperatingSystemVersion version = settings.systemVersion.value_or(sys::SystemVersion::defaultVersion);
    if (authKey_ && (!keyId_ || !teamId_))
      throw Failure(exitUsage, "--auth-key needs --key-id and --team-id: tokens are checked against both");
    if (bundleId_ && (bundleId_->empty() || bundleId_->ends_with(topicSuffix)))
      throw Failure(exitUsage, "--bundle-id: the app's bundle identifier, without " + std::string(topicSuffix));
    double offset = 0;
    if (clockOffset_) {
      const bool negative = clockOffset_->starts_with("-");
      const std::optional<double> span = simulator::parseDuration(negative ? clockOffset_->substr(1) : *clockOffset_);
      if (!span) throw Failure(exitUsage, "--clock-offset: a span such as 2h, 90m or -30s");
      offset = negative ? -*span : *span;
    }
    const std::string bundle = bundleId_.value_or("");
    const std::string authKeyPem = authKey_ ? readRegularFile(*authKey_, 64 * 1024) : std::string();
    std::optional<int> previewPort;
    if (previewPort_) {
      try {
        std::size_t used = 0;
        previewPort = std::stoi(*previewPort_, &used);
        if (used != previewPort_->size() || *previewPort < 0 || *previewPort > 65535) throw std::out_of_range("");
      } catch (const std::exception&) {
        throw Failure(exitUsage, "--preview-port: a port, 0 to 65535");
      }
    }
    // The preview of the phone: the page `serve` shows, following the
    // session of the activity pushed to last as its document.
    std::shared_ptr<const platform::toolkit::TextMeasurer> measurer;
    std::unique_ptr<server::PreviewServer> preview;
    int previewBound = 0;
    // The page's log of answers, accepted or not, the newest last, beside
    // the session last shown (a refusal changes only the log).
    std::mutex answersLock;
    std::deque<Json> answers;
    // Few enough that a document and its log go out in one write of the
    // event stream's send buffer: a log of 100 made every document three
    // times larger and the page ten times later under load.
    constexpr std::size_t answersShown = 20;
    std::string shownText;
    const auto logAnswer = [&](Json entry) { // with answersLock held
      answers.push_back(std::move(entry));
      if (answers.size() > answersShown) answers.pop_front();
    };
    const auto answersFacts = [&] { // with answersLock held
      Json log = Json::array();
      for (const Json& entry : answers)
        log.push_back(entry);
      return Json{{"pushes", std::move(log)}};
    };
    if (previewPort) {
      if (!widget.preview) throw Failure(exitUsage, "--preview-port: the widget has no example to show at first");
      measurer = textMeasurer("the preview", drawingAddressSpace + server::addressSpace(server::Limits{}));
      server::PreviewHandlers previewing = previewHandlers({&widget, measurer.get(), env.today});
      std::string source = "the push service's phone";
      std::string first = sys::jsonText(widget.preview(env.today), 2);
      shownText = first;
      const auto make = reinterpret_cast<MakePreviewServerEntry>(serverModuleEntry(makePreviewServerEntryName));
      preview.reset(make(&previewing, &source, &first));
      try {
        previewBound = preview->bind("127.0.0.1", *previewPort);
      } catch (const server::StartError& error) {
        throw Failure(error.kind == server::StartError::Kind::cannotListen ? exitUnavailable : exitOSError,
                      std::string("--preview-port: ") + error.what());
      }
    }

    const auto clock = [offset] { return unixNow() + offset; };

    simulator::Phone phone(widget, simulator::PhoneSettings{
                                       .systemVersion = version,
                                       .lifecycle = simulator::lifecycleContext(version, settings.device),
                                       .seed = 0,
                                   });
    std::mutex lock;     // the phone and the recording
    std::mutex printing; // the terminal
    std::ostream& out = env.io.out;
    std::ostream& err = env.io.err;

    // A recording is written whole (never half) after the pushes that
    // changed it, once the phone has caught up with what was accepted, and
    // at least every second while pushes pour in: writing after each push
    // would write a long session's file over and over. What is left is
    // written when the service stops. Called with `lock` held.
    std::set<std::size_t> unrecorded;
    std::chrono::steady_clock::time_point lastRecorded{};
    const auto record = [&](std::size_t activity) {
      if (record_) unrecorded.insert(activity);
    };
    const auto writeRecords = [&](bool caughtUp) {
      const auto now = std::chrono::steady_clock::now();
      if (unrecorded.empty() || (!caughtUp && now - lastRecorded < std::chrono::seconds(1))) return;
      for (std::size_t activity : unrecorded) {
        try {
          writeNamedFile(recordFileFor(*record_, activity), sys::jsonText(phone.scenario(activity), 2) + "\n");
        } catch (const Failure& failure) {
          err << "warning: " << failure.what() << "; the session is not recorded\n";
        }
      }
      unrecorded.clear();
      lastRecorded = now;
    };
    // What the phone did with a push or a start, said as `timeline` says
    // its events, and its findings as `check` prints them.
    const auto say = [&](const simulator::Delivery& d, const std::string& where) {
      std::string lines;
      for (const simulator::TimelineEvent& e : d.events) {
        lines += "  " + e.at.iso8601() + "  " + e.what + ": " + (e.applied ? "applied" : "ignored") +
                 (e.reason.empty() ? "" : " (" + e.reason + ")") + (e.rebuilt ? "; views rebuilt" : "") + "\n";
      }
      if (d.startedToken) {
        const std::string& owner = phone.bundleOf(*d.activity);
        lines += "  activity " + std::to_string(*d.activity + 1) + " started" +
                 (owner.empty() ? "" : " for " + owner + std::string(topicSuffix)) + ": update token " +
                 *d.startedToken + "\n";
      }
      simulator::Diagnostics findings = d.findings;
      for (simulator::Diagnostic& f : findings)
        f.location = simulator::SourceLocation{where};
      std::ostringstream printed;
      printDiagnostics(findings, printed);
      return std::pair(lines, printed.str());
    };

    if (start_) {
      std::string source;
      const std::string bytes = readLimited(*start_, env.io.in, simulator::rules::inputLimit, source);
      Json state = Json::parse(bytes, nullptr, false);
      if (state.is_discarded() || !state.is_object())
        throw Failure(exitDataError, "--start: " + shownName(*start_) + " is not a JSON dictionary");
      std::optional<double> stale;
      if (const auto aps = state.find("aps"); aps != state.end() && aps->is_object()) {
        if (const auto s = aps->find("stale-date"); s != aps->end() && s->is_number()) stale = s->get<double>();
        state = aps->value("content-state", Json::object());
      }
      const simulator::Delivery d = phone.startByApp(bundle, state, stale, sys::Date::fromUnix(clock()), env.today);
      const auto [lines, findings] = say(d, "start " + shownName(*start_));
      out << "the app starts an activity with " << shownName(*start_) << "\n" << lines << std::flush;
      err << findings << std::flush;
      if (d.activity) record(*d.activity);
      writeRecords(true);
    }

    // The service answers as it accepts, as the real one does; the phone
    // reads and applies each push on a thread of its own, in the order
    // accepted, so a slow reading never holds an answer back. What is
    // waiting is bounded: past it, the I/O thread waits for the phone.
    std::mutex queueLock;
    std::condition_variable queued, taken;
    // Each push with whether it is an end, read once as it is accepted.
    std::deque<std::pair<push::Accepted, bool>> waiting;
    // The tokens with an end waiting for the phone, or being applied: a push
    // to one waits for the phone before it is looked up, so the push after
    // an end that removes the activity is answered 410, as it would be once
    // the phone had applied the end, however far behind the phone is.
    std::map<std::string, int, std::less<>> endsWaiting;
    bool phoneBusy = false, stopping = false;
    constexpr std::size_t mostWaiting = 4096;
    const auto drain = [&] {
      std::unique_lock guard(queueLock);
      taken.wait(guard, [&] { return waiting.empty() && !phoneBusy; });
    };
    // The activity the preview shows, once a push has changed it; the page
    // is told at most every 20 ms while pushes pour in, and at once when
    // the phone has caught up.
    std::optional<std::size_t> shownActivity;
    std::chrono::steady_clock::time_point lastShown{};
    const auto show = [&](bool caughtUp) {
      if (!preview || !shownActivity) return;
      const auto now = std::chrono::steady_clock::now();
      if (!caughtUp && now - lastShown < std::chrono::milliseconds(20)) return;
      std::string text;
      {
        std::lock_guard guard(lock);
        text = shownSession(phone.scenario(*shownActivity));
      }
      Json facts;
      {
        std::lock_guard guard(answersLock);
        shownText = text;
        facts = answersFacts();
      }
      preview->publish(std::move(text), std::move(facts));
      shownActivity.reset();
      lastShown = now;
    };
    const auto apply = [&](const push::Accepted& a) {
      const sys::Date at = sys::Date::fromUnix(a.receivedAt);
      std::string lines, findings;
      {
        std::lock_guard guard(lock);
        // Without --bundle-id the push-to-start token serves any app, and the push names it.
        const simulator::Delivery d =
            phone.deliver(simulator::Arrival{a.token, a.bundleId, a.body, at, a.headers}, env.today);
        std::tie(lines, findings) = say(d, "push " + a.apnsId + " at " + at.iso8601());
        if (d.activity) record(*d.activity);
        if (d.activity) shownActivity = d.activity;
      }
      std::lock_guard guard(printing);
      out << "push " << a.apnsId << " at " << at.iso8601() << " /3/device/" << a.token << ": 200\n"
          << lines << std::flush;
      err << findings << std::flush;
    };
    std::thread previewThread;
    if (preview)
      previewThread = std::thread([&] {
        try {
          preview->run();
        } catch (const server::StartError&) {
        }
      });
    const auto stopPreview = [&] {
      if (!preview) return;
      preview->stop();
      if (previewThread.joinable()) previewThread.join();
    };
    std::thread phoneThread([&] {
      std::unique_lock guard(queueLock);
      for (;;) {
        queued.wait(guard, [&] { return stopping || !waiting.empty(); });
        if (waiting.empty()) return;
        const auto [a, ends] = std::move(waiting.front());
        waiting.pop_front();
        phoneBusy = true;
        guard.unlock();
        apply(a);
        guard.lock();
        const bool caughtUp = waiting.empty();
        guard.unlock();
        {
          std::lock_guard phoneGuard(lock);
          writeRecords(caughtUp);
        }
        show(caughtUp);
        guard.lock();
        if (ends) {
          if (const auto it = endsWaiting.find(a.token); it != endsWaiting.end() && --it->second == 0)
            endsWaiting.erase(it);
        }
        phoneBusy = false;
        taken.notify_all();
      }
    });

    push::PushHandlers handlers{
        .answered =
            [&](const push::Answered& a) {
              // An accepted push is logged as it is handed to the phone, so
              // the page never shows a push before its answer; a refused one
              // changes only the log.
              if (preview && a.status != 200) {
                std::lock_guard guard(answersLock);
                logAnswer(answerEntry(a.receivedAt, a.apnsId, a.path, a.status, a.reason, a.headers));
                preview->publish(shownText, answersFacts());
              }
              // An accepted push is said with what the phone made of it.
              if (a.status == 200) return;
              std::lock_guard guard(printing);
              out << "push " << a.apnsId << " at " << sys::Date::fromUnix(a.receivedAt).iso8601() << " "
                  << displayedMessage(a.path) << ": " << a.status << " " << a.reason << std::endl;
            },
        .lookup =
            [&](std::string_view token, double now) {
              // Asked while the phone may be applying a push: lookup guards itself.
              const auto ask = [&] { return phone.lookup(token, sys::Date::fromUnix(now)); };
              simulator::TokenLookup found = ask();
              // A start still waiting for the phone makes the token it will answer to.
              bool behind = found.state == simulator::TokenState::unknown;
              if (found.state == simulator::TokenState::live) {
                std::lock_guard guard(queueLock);
                behind = endsWaiting.find(token) != endsWaiting.end();
              }
              if (behind) {
                drain();
                found = ask();
              }
              push::TokenState state;
              state.bundleId = found.bundleId;
              switch (found.state) {
              case simulator::TokenState::unknown: break;
              case simulator::TokenState::pushToStart: state.kind = push::TokenState::Kind::pushToStart; break;
              case simulator::TokenState::live: state.kind = push::TokenState::Kind::live; break;
              case simulator::TokenState::gone:
                state.kind = push::TokenState::Kind::gone;
                state.goneAtMillis = static_cast<std::int64_t>(
                    found.goneAt.value_or(sys::Date::fromUnix(now)).timeIntervalSince1970() * 1000);
                break;
              }
              return state;
            },
        .deliver =
            [&](const push::Accepted& a) {
              if (preview) {
                std::lock_guard guard(answersLock);
                logAnswer(answerEntry(a.receivedAt, a.apnsId, "/3/device/" + a.token, 200, "", a.headers));
              }
              std::unique_lock guard(queueLock);
              taken.wait(guard, [&] { return waiting.size() < mostWaiting; });
              const bool ends = endsActivity(a.body);
              if (ends) ++endsWaiting[a.token];
              waiting.emplace_back(a, ends);
              queued.notify_one();
            },
        .tokens =
            [&](double now) {
              drain();
              std::lock_guard guard(lock);
              return sys::jsonText(phone.tokens(sys::Date::fromUnix(now)), 2) + "\n";
            },
        .now = clock,
    };
    const auto stopPhone = [&] {
      {
        std::lock_guard guard(queueLock);
        stopping = true;
      }
      queued.notify_all();
      if (phoneThread.joinable()) phoneThread.join();
      {
        std::lock_guard phoneGuard(lock);
        writeRecords(true);
      }
      stopPreview();
    };
    push::PushServerOptions options{
        .plaintext = plaintext_,
        .tlsDir = tlsDir_.value_or(defaultTlsDir()),
        .service =
            push::ServiceOptions{
                .bundleId = bundleId_, .key = nullptr, .keyId = keyId_.value_or(""), .teamId = teamId_.value_or("")},
        .authKeyPem = authKeyPem,
        .session = {},
        .idle = std::chrono::milliseconds(static_cast<long>(simulator::rules::pushIdleSeconds * 1000)),
        .handshake = std::chrono::milliseconds(10'000),
        .connections = 256,
    };
    const auto entry = [&] {
      try {
        return reinterpret_cast<MakePushServerEntry>(serverModuleEntry(makePushServerEntryName));
      } catch (...) {
        stopPhone();
        throw;
      }
    }();
    std::unique_ptr<push::PushServer> serving;
    try {
      serving.reset(entry(&handlers, &options));
    } catch (const server::StartError& error) {
      stopPhone();
      throw listenFailure(error);
    }
    push::PushServer& service = *serving;

    int port = 0;
    try {
      port = service.bind(host_, port_);
    } catch (const server::StartError& error) {
      stopPhone();
      throw listenFailure(error);
    }
    const std::string hostShown = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    const std::string base = (plaintext_ ? "http://" : "https://") + hostShown + ":" + std::to_string(port);
    {
      std::lock_guard guard(printing);
      std::lock_guard phoneGuard(lock);
      out << "push service at " << base << "/3/device/<token> ("
          << (plaintext_ ? "cleartext HTTP/2 with prior knowledge" : "HTTP/2 over TLS") << ")\n";
      if (!plaintext_) {
        const push::TlsFiles& tls = service.tls();
        out << (tls.made ? "made a local certificate authority in " : "certificate authority: ") << tls.folder
            << "\n  trust it: curl --cacert " << tls.caCertificate << "; NODE_EXTRA_CA_CERTS=" << tls.caCertificate
            << "\n";
      }
      out << "provider tokens: "
          << (service.verifiesSignatures() ? "signatures verified with " + shownName(*authKey_)
                                           : std::string("signature not verified (give --auth-key, --key-id and "
                                                         "--team-id to verify it)"))
          << "\n";
      if (version >= simulator::rules::pushToStartSince) {
        out << "push-to-start token"
            << (bundle.empty() ? " (any app's topic)" : " for " + bundle + std::string(topicSuffix)) << ": "
            << phone.pushToStartToken(bundle) << "\n";
      } else {
        out << "no push-to-start token: the phone runs " << version.string() << ", and push-to-start needs "
            << simulator::rules::pushToStartSince.string() << "\n";
      }
      out << "tokens: " << base << "/tokens\n";
      if (preview) out << "preview of the phone: http://127.0.0.1:" << previewBound << "/\n";
      if (record_) out << "recording to " << shownName(*record_) << "\n";
      out << "press Ctrl-C to stop" << std::endl;
    }

    std::atomic<bool> done{false};
    std::thread waiter = stopSignals.waiter(done, [&] { service.stop(); });
    service.run();
    done = true;
    waiter.join();
    // What was accepted reaches the phone before the tool ends.
    stopPhone();
    out << "stopped" << std::endl;
    return exitOK;
  }

private:
  int port_ = 2197;
  std::string host_ = "127.0.0.1";
  bool plaintext_ = false;
  std::optional<std::string> tlsDir_;
  std::optional<std::string> authKey_, keyId_, teamId_, bundleId_, start_, clockOffset_, record_, previewPort_;
  SettingOptions settings_;
};

} // namespace

std::unique_ptr<Command> makePushServiceCommand() { return std::make_unique<PushServiceCommand>(); }

} // namespace cli
