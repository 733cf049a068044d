// `push-service`: a local stand-in for the push service's provider
// interface. A team's real server sends its real pushes here; the service
// answers as the real one does, and a simulated phone reads each push it
// accepts as `check` and `timeline` read it, says what it found on the
// terminal, and can record the session as a scenario `timeline` replays.
// The session is the simulator's actor and the sockets the network room's:
// this file wires them to the terminal and the files.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/options.hpp"
#include "cli/preview_server.hpp"
#include "cli/recorder.hpp"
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
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/instant.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/settings.hpp"
#include "simulator/phone/conditions.hpp"
#include "simulator/phone/phone.hpp"
#include "simulator/phone/session.hpp"
#include "simulator/rules.hpp"
#include "simulator/show/show.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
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
    c.option("--clock-offset", clockOffset_,
             "the phone's clock, shifted by DURATION (2h, -30m); provider tokens are judged by the machine's")
        .valueShownAs("DURATION");
    c.option("--record", record_,
             "write every push the phone receives, as it came, as a scenario file (docs/scenarios.md), as it goes")
        .valueShownAs("FILE");
    c.option("--preview-port", previewPort_,
             "also serve the preview page for the phone on this port of the loopback (0: any free one)")
        .valueShownAs("N");
    c.option("--inject", inject_,
             "answer some pushes with a failure: WHAT[,after=N][,at=T][,for=DURATION][,share=P][,token=HEX][,count=N]"
             " (WHAT: 429, 500, 503, Shutdown, GOAWAY[=REASON], 410, ExpiredToken); repeatable")
        .valueShownAs("RULE");
    c.option("--inject-file", injectFile_,
             "a JSON file of rules: {\"inject\": [...], \"offline\": [...], \"reorder\", \"startBudget\", "
             "\"priorityBudget\", \"rotateToken\", \"goneAfter\"}, as the options write them")
        .valueShownAs("FILE");
    c.option("--reorder", reorder_, "deliver accepted pushes within this window, out of order (a model)")
        .valueShownAs("DURATION");
    c.option("--offline", offline_,
             "the phone is offline FROM for DURATION (+30s/2m): pushes stored per apns-expiration; repeatable")
        .valueShownAs("FROM/DURATION");
    c.option("--start-budget", startBudget_, "the phone starts at most N activities by push in any PERIOD (a model)")
        .valueShownAs("N/PERIOD");
    c.option("--priority-budget", priorityBudget_,
             "the phone applies at most N priority-10 updates in any PERIOD (a model)")
        .valueShownAs("N/PERIOD");
    c.option("--rotate-token", rotateToken_,
             "give an activity a new update token after=N pushes or every=DURATION; the old is refused (a model)")
        .valueShownAs("RULE");
    c.option("--gone-after", goneAfter_,
             "answer 410 for a gone activity's token only this long after it left the phone (a model)")
        .valueShownAs("DURATION");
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
    const double startedAt = unixNow();
    simulator::SessionSettings session{
        .phone = simulator::PhoneSettings{.systemVersion = version,
                                          .lifecycle = simulator::lifecycleContext(version, settings.device),
                                          .seed = 0},
        .bundleId = bundleId_.value_or(""),
        .clockOffset = clockOffset(),
        .today = env.today,
        .recording = record_.has_value(),
        .preview = previewPort_.has_value(),
        .conditions = conditions(env, startedAt),
        .startedAt = startedAt,
    };
    const std::string authKeyPem = authKey_ ? readRegularFile(*authKey_, 64 * 1024) : std::string();
    const std::optional<int> previewPort = port(previewPort_);
    std::optional<Recorder> recorder;
    if (record_) recorder.emplace(*record_, version.string());
    if (previewPort && !widget.preview)
      throw Failure(exitUsage, "--preview-port: the widget has no phone to show it on");

    simulator::PushSession phone(widget, session);
    TerminalQueue terminal(env.io.out, env.io.err);
    std::optional<double> wake;
    std::unique_ptr<server::PreviewServer> preview;
    // What the session answers is done here: the terminal, the files, the page.
    struct Outcome {
      std::optional<simulator::session::Answer> answer;
      std::optional<std::string> tokens;
    };
    const auto perform = [&](simulator::session::Effects effects) {
      Outcome outcome;
      wake.reset();
      for (simulator::session::Effect& effect : effects) {
        std::visit(Overloaded{
                       [&](simulator::session::Answer& a) { outcome.answer = std::move(a); },
                       [&](simulator::session::Tokens& t) { outcome.tokens = std::move(t.body); },
                       [&](simulator::session::Wake& w) { wake = w.at; },
                       [&](simulator::session::Print& p) {
                         if (p.findings.empty()) return terminal.say(std::move(p.out));
                         // Worded on the terminal's thread, not the session's.
                         terminal.say(std::move(p.out),
                                      [findings = std::move(p.findings), where = std::move(p.where)]() mutable {
                                        for (simulator::Diagnostic& f : findings)
                                          f.location = simulator::SourceLocation{where};
                                        std::ostringstream printed;
                                        printDiagnostics(findings, printed);
                                        return printed.str();
                                      });
                       },
                       [&](simulator::session::RecordOpen& r) { recorder->open(r.activity, r.start); },
                       [&](simulator::session::RecordPush& r) {
                         if (!recorder->append(r.activity, r.entry))
                           terminal.say({}, "warning: " + shownName(recorder->fileOf(r.activity).string()) +
                                                " has reached " +
                                                std::to_string(simulator::rules::scenarioLimit >> 20) +
                                                " MB, the most timeline reads: the pushes after this one are not "
                                                "recorded\n");
                       },
                       [&](simulator::session::RecordClose& r) { recorder->close(r.activity); },
                       [&](simulator::session::Publish& p) {
                         if (preview) preview->publish(std::move(p.document), std::move(p.facts));
                       },
                   },
                   effect);
      }
      if (recorder && recorder->owed() > 0) recorder->retry();
      return outcome;
    };

    std::shared_ptr<const platform::toolkit::TextMeasurer> measurer;
    int previewBound = 0;
    if (previewPort) {
      measurer = textMeasurer("the preview", drawingAddressSpace + server::addressSpace(server::Limits{}));
      server::PreviewHandlers previewing = previewHandlers({&widget, measurer.get(), env.today});
      std::string source = "the push service's phone";
      std::string first = phone.firstDocument();
      const auto make = reinterpret_cast<MakePreviewServerEntry>(serverModuleEntry(makePreviewServerEntryName));
      preview.reset(make(&previewing, &source, &first));
      preview->publish(phone.firstDocument(), phone.firstFacts());
      try {
        previewBound = preview->bind("127.0.0.1", *previewPort);
      } catch (const server::StartError& error) {
        throw Failure(error.kind == server::StartError::Kind::cannotListen ? exitUnavailable : exitOSError,
                      std::string("--preview-port: ") + error.what());
      }
    }
    std::thread previewThread;
    if (preview)
      previewThread = std::thread([&] {
        try {
          preview->run();
        } catch (const server::StartError&) {
        }
      });
    // The preview's thread ends with the command, whichever way it ends.
    struct Joined {
      server::PreviewServer* preview;
      std::thread& thread;
      ~Joined() {
        if (preview) preview->stop();
        if (thread.joinable()) thread.join();
      }
    } joined{preview.get(), previewThread};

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
      perform(phone.handle(simulator::session::AppStart{state, stale, shownName(*start_), unixNow()}));
    }
    const std::string pushToStart = version >= simulator::rules::pushToStartSince ? phone.pushToStartToken() : "";

    push::PushHandlers handlers{
        .push =
            [&](push::Submitted s) {
              const Outcome o = perform(phone.handle(simulator::session::Push{
                  0, s.connection, s.stream, std::move(s.apnsId), std::move(s.token), std::move(s.bundleId),
                  std::move(s.body), std::move(s.headers), s.priority, s.expiration, s.receivedAt}));
              const simulator::session::Answer& a = o.answer.value();
              using Close = simulator::session::Answer::Close;
              return push::Verdict{a.status, a.reason, a.timestamp,
                                   a.close == Close::goAway   ? push::Answer::Close::goAway
                                   : a.close == Close::refuse ? push::Answer::Close::refuse
                                                              : push::Answer::Close::none};
            },
        .tokens =
            [&](double now) {
              return perform(phone.handle(simulator::session::TokensAsked{0, now})).tokens.value_or("{}\n");
            },
        .refused =
            [&](const push::Answered& a) {
              perform(phone.handle(simulator::session::Refusal{a.apnsId, a.path, a.status, a.reason, a.detail,
                                                               a.receivedAt, a.headers, a.dropped}));
            },
        .tick = [&](double now) { perform(phone.handle(simulator::session::Tick{now})); },
        .nextWake = [&] { return wake; },
        .finish = [&](double now) { perform(phone.handle(simulator::session::Finish{now})); },
        .now = unixNow,
    };
    push::PushServerOptions options{
        .plaintext = plaintext_,
        .tlsDir = tlsDir_.value_or(defaultTlsDir()),
        .service = push::ServiceOptions{.bundleId = bundleId_,
                                        .key = nullptr,
                                        .keyId = keyId_.value_or(""),
                                        .teamId = teamId_.value_or(""),
                                        .sessionThread = true,
                                        .waitingBytes = waitingBytes()},
        .authKeyPem = authKeyPem,
        .session = {},
        .idle = std::chrono::milliseconds(static_cast<long>(simulator::rules::pushIdleSeconds * 1000)),
        .handshake = std::chrono::milliseconds(10'000),
        .connections = 256,
    };
    const auto entry = reinterpret_cast<MakePushServerEntry>(serverModuleEntry(makePushServerEntryName));
    std::unique_ptr<push::PushServer> serving;
    int bound = 0;
    try {
      serving.reset(entry(&handlers, &options));
      bound = serving->bind(host_, port_);
    } catch (const server::StartError& error) {
      throw listenFailure(error);
    }
    push::PushServer& service = *serving;
    announce(env, service, version, bound, previewBound, pushToStart, session.conditions, terminal);

    std::atomic<bool> done{false};
    std::thread waiter = stopSignals.waiter(done, [&] { service.stop(); });
    // Returns once what was accepted has reached the phone and the session is finished.
    service.run();
    done = true;
    waiter.join();
    serving.reset();
    int status = exitOK;
    std::string end;
    if (recorder) {
      recorder->retry();
      for (const std::string& failure : recorder->failures()) {
        end += "error: the recording is not whole: " + failure + "\n";
        status = exitIOError;
      }
    }
    terminal.say("stopped\n", end);
    terminal.stop();
    return status;
  }

private:
  template <class... F> struct Overloaded : F... { using F::operator()...; };
  template <class... F> Overloaded(F...) -> Overloaded<F...>;

  double clockOffset() const {
    if (!clockOffset_) return 0;
    const bool negative = clockOffset_->starts_with("-");
    const std::optional<double> span = simulator::parseDuration(negative ? clockOffset_->substr(1) : *clockOffset_);
    if (!span) throw Failure(exitUsage, "--clock-offset: a span such as 2h, 90m or -30s");
    return negative ? -*span : *span;
  }

  static std::optional<int> port(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
      std::size_t used = 0;
      const int value = std::stoi(*text, &used);
      if (used != text->size() || value < 0 || value > 65535) throw std::out_of_range("");
      return value;
    } catch (const std::exception&) {
      throw Failure(exitUsage, "--preview-port: a port, 0 to 65535");
    }
  }

  // What may wait for the session at once: a share of what the process may
  // map, when it is limited (ulimit -v), so a burst is refused 503 before it
  // could be taken and then lost.
  static std::size_t waitingBytes() {
    const std::size_t most = std::size_t{256} << 20;
    if (const std::optional<std::size_t> limit = addressSpaceLimit()) return std::min(most, *limit / 8);
    return most;
  }

  simulator::SessionConditions conditions(const Environment& env, double startedAt) const {
    simulator::SessionConditions out;
    const auto reading = [&](const char* option, auto read) {
      try {
        read();
      } catch (const simulator::ConditionError& e) {
        throw Failure(exitUsage, std::string(option) + ": " + e.what());
      }
    };
    if (injectFile_) {
      std::string source;
      const std::string bytes = readLimited(*injectFile_, env.io.in, simulator::rules::inputLimit, source);
      const Json rules = Json::parse(bytes, nullptr, false);
      if (rules.is_discarded())
        throw Failure(exitDataError, "--inject-file: " + shownName(*injectFile_) + " is not JSON");
      try {
        simulator::readConditions(rules, startedAt, env.today, out);
      } catch (const simulator::ConditionError& e) {
        throw Failure(exitDataError, "--inject-file: " + shownName(*injectFile_) + ": " + e.what());
      }
    }
    for (const std::string& rule : inject_)
      reading("--inject", [&] { out.injections.push_back(simulator::readInjection(rule, startedAt, env.today)); });
    for (const std::string& span : offline_)
      reading("--offline", [&] { out.offline.push_back(simulator::readOfflineSpan(span, startedAt, env.today)); });
    if (reorder_) reading("--reorder", [&] { out.reorderWindow = simulator::readSpan(*reorder_); });
    if (startBudget_) reading("--start-budget", [&] { out.startBudget = simulator::readBudget(*startBudget_); });
    if (priorityBudget_)
      reading("--priority-budget", [&] { out.priorityBudget = simulator::readBudget(*priorityBudget_); });
    if (rotateToken_) reading("--rotate-token", [&] { simulator::readRotation(*rotateToken_, out); });
    if (goneAfter_) reading("--gone-after", [&] { out.goneAfter = simulator::readSpan(*goneAfter_); });
    return out;
  }

  void announce(const Environment& env, push::PushServer& service, const sys::OperatingSystemVersion& version, int port,
                int previewBound, const std::string& pushToStart, const simulator::SessionConditions& conditions,
                TerminalQueue& terminal) const {
    (void)env;
    const std::string hostShown = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    const std::string base = (plaintext_ ? "http://" : "https://") + hostShown + ":" + std::to_string(port);
    std::ostringstream out;
    out << "push service at " << base << "/3/device/<token> ("
        << (plaintext_ ? "cleartext HTTP/2 with prior knowledge" : "HTTP/2 over TLS") << ")\n";
    if (!plaintext_) {
      const push::TlsFiles& tls = service.tls();
      out << (tls.made ? "made a local certificate authority in " : "certificate authority: ") << tls.folder
          << "\n  trust it: curl --cacert " << tls.caCertificate << "; NODE_EXTRA_CA_CERTS=" << tls.caCertificate
          << "\n";
    }
    if (service.verifiesSignatures()) {
      out << "provider tokens: signatures verified with " << shownName(*authKey_) << "\n";
    } else {
      out << "provider tokens: signature not verified (give --auth-key, --key-id and --team-id to verify it)\n"
          << "  a token it takes, for an hour: " << readyToken() << "\n";
    }
    const std::string bundle = bundleId_.value_or("");
    if (!pushToStart.empty()) {
      out << "push-to-start token"
          << (bundle.empty() ? " (any app's topic)" : " for " + bundle + std::string(topicSuffix)) << ": "
          << pushToStart << "\n";
    } else {
      out << "no push-to-start token: the phone runs " << version.string() << ", and push-to-start needs "
          << simulator::rules::pushToStartSince.string() << "\n";
    }
    out << "tokens: " << base << "/tokens\n";
    for (const std::string& line : conditions.described())
      out << line << "\n";
    if (previewBound > 0) out << "preview of the phone: http://127.0.0.1:" << previewBound << "/\n";
    if (record_) out << "recording to " << shownName(*record_) << "\n";
    out << "press Ctrl-C to stop\n";
    terminal.say(out.str());
  }

  // A token with no signature worth the name, for a service that checks none.
  std::string readyToken() const;

  int port_ = 2197;
  std::string host_ = "127.0.0.1";
  bool plaintext_ = false;
  std::optional<std::string> tlsDir_;
  std::optional<std::string> authKey_, keyId_, teamId_, bundleId_, start_, clockOffset_, record_, previewPort_;
  std::vector<std::string> inject_, offline_;
  std::optional<std::string> injectFile_, reorder_, startBudget_, priorityBudget_, rotateToken_, goneAfter_;
  SettingOptions settings_;
};

std::string PushServiceCommand::readyToken() const {
  const auto make = reinterpret_cast<ProviderTokenEntry>(serverModuleEntry(providerTokenEntryName));
  const std::string pem, keyId = keyId_.value_or("ABC123DEFG"), teamId = teamId_.value_or("DEF123GHIJ");
  std::string token;
  make(&pem, &keyId, &teamId, static_cast<long long>(unixNow()), &token);
  return token;
}

} // namespace

std::unique_ptr<Command> makePushServiceCommand() { return std::make_unique<PushServiceCommand>(); }

} // namespace cli
