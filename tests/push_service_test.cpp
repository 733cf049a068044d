// The push service without a socket: the provider interface's own checks,
// and the session actor behind it, message by message. The session's rules
// of order (an end waiting, a push after it, a token after 410, what was
// asked for on demand, what is held for later) are tables of messages and
// the answers and prints they give; its recording, replayed, must give the
// findings the live phone printed.
#include "cli_test_support.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "server/push/h2_session.hpp"
#include "server/push/provider_api.hpp"
#include "server/push/push_server.hpp"
#include "simulator/device/device.hpp"
#include "simulator/findings/acceptance.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/life/timeline.hpp"
#include "simulator/phone/conditions.hpp"
#include "simulator/phone/phone.hpp"
#include "simulator/phone/session.hpp"
#include "simulator/rules.hpp"
#include "simulator/show/show.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace push_service_test {

namespace sys = platform::system;
namespace push = server::push;
namespace session = simulator::session;
using simulator::Json;

constexpr double t1500 = 1797433200; // 2026-12-16T15:00:00Z
constexpr double reference = 978307200;

std::string jwt(const Json& header, const Json& claims, std::string signature = std::string(64, 's')) {
  return push::base64urlText(header.dump()) + "." + push::base64urlText(claims.dump()) + "." +
         push::base64urlText(signature);
}

// The provider interface in front of a session that takes every push to the
// one token it knows, with the service's clock at 15:00.
struct Fixture {
  std::vector<push::Submitted> delivered;
  push::ProviderApi api{push::PushHandlers{
                            .push =
                                [this](push::Submitted s) {
                                  if (s.token != "aa11") return push::Verdict{400, "BadDeviceToken", std::nullopt, {}};
                                  delivered.push_back(s);
                                  return push::Verdict{};
                                },
                            .tokens = [](double) { return std::string("{}"); },
                            .refused = nullptr,
                            .tick = nullptr,
                            .nextWake = nullptr,
                            .finish = nullptr,
                            .now = [this] { return now; },
                        },
                        push::ServiceOptions{}};
  double now = t1500;

  push::Answer request(const std::string& path, std::vector<push::Header> headers, push::ConnectionState& connection,
                       std::string body = R"({"aps":{}})") {
    push::Answer answer;
    api.handle(push::Request{1, "POST", path, std::move(headers), std::move(body)}, connection,
               [&](push::Answer a) { answer = std::move(a); });
    return answer;
  }
  push::Answer send(const std::string& authorization, push::ConnectionState& connection) {
    return request("/3/device/aa11",
                   {{"authorization", authorization},
                    {"apns-push-type", "liveactivity"},
                    {"apns-topic", "com.example.app.push-type.liveactivity"}},
                   connection);
  }
};

std::string reasonOf(const push::Answer& answer) {
  return answer.body.empty() ? "" : Json::parse(answer.body).value("reason", "");
}

TEST(PushServiceProviderToken, ItsStructureIsCheckedAsTheServiceDocumentsIt) {
  const Json header{{"alg", "ES256"}, {"kid", "ABC123DEFG"}};
  const Json claims{{"iss", "DEF123GHIJ"}, {"iat", t1500 - 60}};
  const std::string good = jwt(header, claims);
  struct Case {
    const char* what;
    std::string authorization;
    const char* reason; // "" when accepted
  };
  const Case cases[] = {
      {"a well-formed token", "bearer " + good, ""},
      {"Bearer in capitals", "Bearer " + good, ""},
      {"its signature padded as base64 pads it", "bearer " + good + "==", ""},
      {"padding with junk after it", "bearer " + good + "=" + std::string(40, 'A'), "InvalidProviderToken"},
      {"padding where none belongs", "bearer " + good + "=", "InvalidProviderToken"},
      {"three padding characters", "bearer " + good + "===", "InvalidProviderToken"},
      {"HS256", "bearer " + jwt({{"alg", "HS256"}, {"kid", "ABC123DEFG"}}, claims), "InvalidProviderToken"},
      {"no kid", "bearer " + jwt({{"alg", "ES256"}}, claims), "InvalidProviderToken"},
      {"no iss", "bearer " + jwt(header, {{"iat", t1500}}), "InvalidProviderToken"},
      {"iat as text", "bearer " + jwt(header, {{"iss", "T"}, {"iat", "now"}}), "InvalidProviderToken"},
      {"two parts", "bearer " + push::base64urlText(header.dump()) + "." + push::base64urlText(claims.dump()),
       "InvalidProviderToken"},
      {"four parts", "bearer " + good + ".x", "InvalidProviderToken"},
      {"a claims part that is not JSON",
       "bearer " + push::base64urlText(header.dump()) + "." + push::base64urlText("{") + ".c2ln",
       "InvalidProviderToken"},
      {"not a bearer token", "basic dXNlcjpwYXNz", "InvalidProviderToken"},
      {"an hour and a second old", "bearer " + jwt(header, {{"iss", "T"}, {"iat", t1500 - 3601}}),
       "ExpiredProviderToken"},
      {"made in the future", "bearer " + jwt(header, {{"iss", "T"}, {"iat", t1500 + 600}}), "InvalidProviderToken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture service;
    push::ConnectionState connection;
    const push::Answer answer = service.send(c.authorization, connection);
    EXPECT_EQ(reasonOf(answer), c.reason) << answer.body;
    EXPECT_EQ(answer.status, *c.reason ? 403 : 200);
    EXPECT_EQ(service.delivered.size(), *c.reason ? 0u : 1u);
    // Without a key, every answer says the signature went unchecked.
    EXPECT_TRUE(std::any_of(answer.headers.begin(), answer.headers.end(),
                            [](const push::Header& h) { return h.value == "signature not verified"; }));
  }
}

TEST(PushServiceProviderToken, ATokenChangedTooSoonLeavesTheConnectionUnusableUntilANewOneWouldBeTaken) {
  const Json header{{"alg", "ES256"}, {"kid", "K"}};
  const std::string first = "bearer " + jwt(header, {{"iss", "T"}, {"iat", t1500 - 1300}});
  const std::string second = "bearer " + jwt(header, {{"iss", "T"}, {"iat", t1500 - 10}});
  Fixture service;
  push::ConnectionState connection, another;
  EXPECT_EQ(service.send(first, connection).status, 200);
  EXPECT_EQ(service.send(first, connection).status, 200);
  EXPECT_EQ(reasonOf(service.send(second, connection)), "TooManyProviderTokenUpdates");
  // The old token no longer does either, on this connection: it is of no
  // use until twenty minutes after the first was taken.
  service.now += 600;
  EXPECT_EQ(reasonOf(service.send(first, connection)), "TooManyProviderTokenUpdates");
  // Another connection has its own token.
  EXPECT_EQ(service.send(second, another).status, 200);
  service.now = t1500 + 1200;
  EXPECT_EQ(service.send(second, connection).status, 200);
  EXPECT_EQ(service.delivered.size(), 4u);
}

TEST(PushServiceAnswers, EachHeaderAndPathIsAnsweredAsTheSendingPageDocumentsIt) {
  const std::string token = "bearer " + jwt({{"alg", "ES256"}, {"kid", "K"}}, {{"iss", "T"}, {"iat", t1500}});
  const std::vector<push::Header> base{{"authorization", token},
                                       {"apns-push-type", "liveactivity"},
                                       {"apns-topic", "com.example.app.push-type.liveactivity"}};
  struct Case {
    const char* what;
    std::string path;
    std::vector<push::Header> more;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"no token in the path", "/3/device/", {}, 400, "MissingDeviceToken"},
      {"a token that is not hexadecimal", "/3/device/zz", {}, 400, "BadDeviceToken"},
      {"priority 1, the power-saving one", "/3/device/aa11", {{"apns-priority", "1"}}, 200, ""},
      {"priority 5", "/3/device/aa11", {{"apns-priority", "5"}}, 200, ""},
      {"priority 7", "/3/device/aa11", {{"apns-priority", "7"}}, 400, "BadPriority"},
      {"an expiration of 0", "/3/device/aa11", {{"apns-expiration", "0"}}, 200, ""},
      {"an expiration in words", "/3/device/aa11", {{"apns-expiration", "soon"}}, 400, "BadExpirationDate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture service;
    push::ConnectionState connection;
    std::vector<push::Header> headers = base;
    headers.insert(headers.end(), c.more.begin(), c.more.end());
    const push::Answer answer = service.request(c.path, headers, connection);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(reasonOf(answer), c.reason);
  }
  // What the session is handed: the priority and expiration as numbers.
  Fixture service;
  push::ConnectionState connection;
  std::vector<push::Header> headers = base;
  headers.push_back({"apns-priority", "1"});
  headers.push_back({"apns-expiration", "1797436800"});
  service.request("/3/device/aa11", headers, connection);
  ASSERT_EQ(service.delivered.size(), 1u);
  EXPECT_EQ(service.delivered[0].priority, 1);
  EXPECT_EQ(service.delivered[0].expiration, 1797436800);
}

TEST(PushServiceSession, BytesThatAreNotHttp2EndTheSessionWithAnAnswerOfItsOwn) {
  Fixture service;
  push::H2Session session(service.api);
  EXPECT_FALSE(session.receive("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The library answers with its settings and a GOAWAY; nothing reached the phone.
  EXPECT_FALSE(session.pending().empty());
  EXPECT_TRUE(service.delivered.empty());
}

TEST(PushServiceServer, AQuietConnectionIsSaidGoodbyeToAndClosed) {
  push::PushHandlers handlers{.push = [](push::Submitted) { return push::Verdict{}; },
                              .tokens = [](double) { return std::string("{}"); },
                              .refused = nullptr,
                              .tick = nullptr,
                              .nextWake = nullptr,
                              .finish = nullptr,
                              .now = [] { return t1500; }};
  push::PushServerOptions options;
  options.plaintext = true;
  options.service.sessionThread = true;
  options.idle = std::chrono::milliseconds(200);
  const std::unique_ptr<push::PushServer> server = push::makePushServer(handlers, options);
  const int port = server->bind("127.0.0.1", 0);
  std::thread running([&] { server->run(); });

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The client's preface and an empty SETTINGS frame, then nothing.
  const std::string preface = std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\0\0\0\4\0\0\0\0\0", 9);
  ASSERT_EQ(::write(fd, preface.data(), preface.size()), static_cast<ssize_t>(preface.size()));
  const auto started = std::chrono::steady_clock::now();
  std::string received;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 3000) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  ::close(fd);
  server->stop();
  running.join();
  // Closed after the idle time, not at once and not never, with a GOAWAY (type 7) said first.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  bool goAway = false;
  for (std::size_t at = 0; at + 9 <= received.size();) {
    const std::size_t length = (static_cast<unsigned char>(received[at]) << 16) |
                               (static_cast<unsigned char>(received[at + 1]) << 8) |
                               static_cast<unsigned char>(received[at + 2]);
    goAway = goAway || received[at + 3] == 7;
    at += 9 + length;
  }
  EXPECT_TRUE(goAway);
}

// The session actor, fed messages as the network room feeds it; what it
// prints, records and answers is kept to look at.
struct Harness {
  explicit Harness(simulator::SessionConditions conditions = {}, sys::OperatingSystemVersion version = {18, 0, 0},
                   std::function<void(simulator::SessionSettings&)> adjust = nullptr)
      : session(testing_support::offerWidget(), settingsFor(std::move(conditions), version, adjust)) {}

  static simulator::SessionSettings settingsFor(simulator::SessionConditions conditions,
                                                sys::OperatingSystemVersion version,
                                                const std::function<void(simulator::SessionSettings&)>& adjust) {
    simulator::SessionSettings s;
    s.phone =
        simulator::PhoneSettings{.systemVersion = version,
                                 .lifecycle = simulator::lifecycleContext(version, simulator::defaultDeviceProfile()),
                                 .seed = 7};
    s.today = sys::Date::fromUnix(t1500);
    s.recording = true;
    s.preview = true;
    s.conditions = std::move(conditions);
    s.startedAt = t1500;
    s.seed = 3;
    if (adjust) adjust(s);
    return s;
  }

  simulator::PushSession session;
  std::string printed;
  simulator::Diagnostics findings;
  std::map<std::size_t, std::string> heads, files;
  std::map<std::size_t, std::vector<std::string>> recorded;
  std::vector<session::Publish> published;
  std::uint64_t tickets = 0;

  std::vector<session::Answer> take(session::Effects effects) {
    std::vector<session::Answer> answers;
    for (session::Effect& e : effects) {
      if (auto* a = std::get_if<session::Answer>(&e)) answers.push_back(*a);
      if (auto* p = std::get_if<session::Print>(&e)) {
        printed += p->out;
        findings.insert(findings.end(), p->findings.begin(), p->findings.end());
      }
      if (auto* r = std::get_if<session::RecordOpen>(&e)) heads[r->activity] = r->start;
      if (auto* r = std::get_if<session::RecordPush>(&e)) recorded[r->activity].push_back(r->entry);
      if (auto* p = std::get_if<session::Publish>(&e)) published.push_back(*p);
    }
    return answers;
  }

  static std::string body(const Json& aps) { return Json{{"aps", aps}}.dump(); }

  // A push at `at`; the answer it got (status 0 for a stream refused or a GOAWAY).
  session::Answer send(const std::string& token, const std::string& body, double at, std::uint64_t connection = 1,
                       std::int32_t stream = 1, int priority = 10, std::optional<std::int64_t> expiration = {}) {
    const std::vector<session::Answer> answers = take(session.handle(
        session::Push{++tickets, connection, stream, "ID-" + std::to_string(tickets), token, "com.example.app", body,
                      Json{{"apns-push-type", "liveactivity"}}, priority, expiration, at}));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? session::Answer{} : answers.front();
  }
  void tick(double at) { take(session.handle(session::Tick{at})); }
  Json tokens(double at) {
    for (const session::Effect& e : session.handle(session::TokensAsked{0, at})) {
      if (const auto* t = std::get_if<session::Tokens>(&e)) return Json::parse(t->body);
    }
    return {};
  }
  std::string startToken() { return session.pushToStartToken(); }

  // An activity's recording as the file holds it.
  std::string file(std::size_t activity) {
    std::string text = simulator::scenarioHead("18.0", heads.at(activity));
    bool first = true;
    for (const std::string& entry : recorded[activity]) {
      text += simulator::scenarioPush(entry, first);
      first = false;
    }
    return text + std::string(simulator::scenarioClose());
  }

  static Json state(const std::string& percent) {
    return Json{{"startedAt", t1500 - reference},
                {"endsAt", t1500 + 7200 - reference},
                {"perWeekText", "$4.99/week"},
                {"percentOffText", percent}};
  }
  static Json start(double at, const std::string& percent = "50% OFF", bool asks = true) {
    Json aps{{"event", "start"},
             {"timestamp", at},
             {"content-state", state(percent)},
             {"attributes-type", "OfferActivityAttributes"},
             {"attributes", Json::object()},
             {"alert", {{"title", "t"}, {"body", "b"}}}};
    if (asks) aps["input-push-token"] = 1;
    return aps;
  }
  static Json update(double at, const std::string& percent) {
    return Json{{"event", "update"}, {"timestamp", at}, {"content-state", state(percent)}};
  }
  // Starts an activity and answers its update token.
  std::string started(double at) {
    EXPECT_EQ(send(startToken(), body(start(at)), at).status, 200);
    const Json found = tokens(at);
    return found["activities"].back()["token"].get<std::string>();
  }
};

TEST(PushServiceSessionOrder, EachPushIsAnsweredByWhatThePhoneHasAppliedBeforeIt) {
  // One table: what is sent, in order, and the status each is answered.
  struct Step {
    const char* what;
    std::function<session::Answer(Harness&, const std::string& token)> send;
    int status;
    const char* reason;
  };
  const Step steps[] = {
      {"an update",
       [](Harness& h, const std::string& t) {
         return h.send(t, Harness::body(Harness::update(t1500 + 1, "40% OFF")), t1500 + 1);
       },
       200, ""},
      {"an end whose dismissal has passed",
       [](Harness& h, const std::string& t) {
         return h.send(t, Harness::body({{"event", "end"}, {"timestamp", t1500 + 2}, {"dismissal-date", t1500 + 2}}),
                       t1500 + 2);
       },
       200, ""},
      {"the push right after the end",
       [](Harness& h, const std::string& t) {
         return h.send(t, Harness::body(Harness::update(t1500 + 3, "30% OFF")), t1500 + 2.001);
       },
       410, "Unregistered"},
      {"a token the phone never gave",
       [](Harness& h, const std::string&) {
         return h.send("abcdef", Harness::body(Harness::update(t1500 + 4, "x")), t1500 + 4);
       },
       400, "BadDeviceToken"},
  };
  Harness h;
  const std::string token = h.started(t1500);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const session::Answer answer = step.send(h, token);
    EXPECT_EQ(answer.status, step.status);
    EXPECT_EQ(answer.reason, step.reason);
  }
  // The 410 says since when the token is gone: the end's instant, in ms.
  EXPECT_EQ(h.send(token, Harness::body(Harness::update(t1500 + 5, "x")), t1500 + 5).timestamp,
            static_cast<std::int64_t>((t1500 + 2) * 1000));
}

TEST(PushServiceSessionOrder, FailuresOnDemandMeetThePushesTheirConditionsName) {
  struct Case {
    const char* what;
    const char* rule;
    // Of ten pushes to a live token, one a second from 15:00:01, which are
    // refused and with what.
    std::vector<int> statuses;
    const char* reason;
  };
  const Case cases[] = {
      {"after three pushes, twice",
       "429,after=4,count=2",
       {200, 200, 200, 429, 429, 200, 200, 200, 200, 200},
       "TooManyRequests"},
      {"from an instant, for three seconds",
       "503,at=+5s,for=3s",
       {200, 200, 200, 200, 503, 503, 503, 200, 200, 200},
       "ServiceUnavailable"},
      {"the service failing from the start",
       "InternalServerError",
       {500, 500, 500, 500, 500, 500, 500, 500, 500, 500},
       "InternalServerError"},
      {"shutting down, from the eighth",
       "Shutdown,after=8",
       {200, 200, 200, 200, 200, 200, 200, 503, 503, 503},
       "Shutdown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    simulator::SessionConditions conditions;
    conditions.injections.push_back(simulator::readInjection(c.rule, t1500, sys::Date::fromUnix(t1500)));
    Harness h(conditions);
    // The start is the first push received; it gets through for every case here but the last two.
    const std::string token = [&] {
      h.send(h.startToken(), Harness::body(Harness::start(t1500)), t1500);
      const Json found = h.tokens(t1500);
      return found["activities"].empty() ? std::string() : found["activities"][0]["token"].get<std::string>();
    }();
    if (token.empty()) {
      // Failing from the first push, nothing started: the rule met the start too.
      EXPECT_EQ(std::string(c.reason), "InternalServerError");
      continue;
    }
    std::vector<int> got;
    for (int i = 1; i <= 10; ++i)
      got.push_back(h.send(token, Harness::body(Harness::update(t1500 + i, std::to_string(i))), t1500 + i).status);
    EXPECT_EQ(got, c.statuses);
    // Said on the terminal as asked for, so nobody takes it for a fault of theirs.
    EXPECT_NE(h.printed.find("injected on demand (" + std::string(c.rule) + ")"), std::string::npos);
  }
}

TEST(PushServiceSessionOrder, ATokenRefusedWithA410StaysRefusedAndTheOthersAreNot) {
  Harness probe;
  const std::string first = probe.started(t1500);
  simulator::SessionConditions conditions;
  conditions.injections.push_back(
      simulator::readInjection("ExpiredToken,token=" + first + ",count=1", t1500, sys::Date::fromUnix(t1500)));
  Harness h(conditions);
  const std::string token = h.started(t1500);
  ASSERT_EQ(token, first); // tokens are drawn from the seed, the same each start
  const std::string other = h.started(t1500 + 1);
  EXPECT_EQ(h.send(token, Harness::body(Harness::update(t1500 + 2, "a")), t1500 + 2).reason, "ExpiredToken");
  // Once is all the rule asked, but a token refused with a 410 is dead for good.
  const session::Answer again = h.send(token, Harness::body(Harness::update(t1500 + 3, "b")), t1500 + 3);
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.timestamp, static_cast<std::int64_t>((t1500 + 2) * 1000));
  EXPECT_EQ(h.send(other, Harness::body(Harness::update(t1500 + 4, "c")), t1500 + 4).status, 200);
}

TEST(PushServiceSessionOrder, AGoawayEndsItsConnectionAndItsLaterStreamsAreSentAgainElsewhere) {
  simulator::SessionConditions conditions;
  conditions.injections.push_back(
      simulator::readInjection("GOAWAY=IdleTimeout,after=3,count=1", t1500, sys::Date::fromUnix(t1500)));
  Harness h(conditions);
  const std::string token = h.started(t1500);                                                            // push 1
  EXPECT_EQ(h.send(token, Harness::body(Harness::update(t1500 + 1, "a")), t1500 + 1, 1, 3).status, 200); // push 2
  EXPECT_EQ(h.send(token, Harness::body(Harness::update(t1500 + 2, "b")), t1500 + 2, 1, 5).status, 200); // push 3
  const session::Answer away = h.send(token, Harness::body(Harness::update(t1500 + 3, "c")), t1500 + 3, 1, 7);
  EXPECT_EQ(away.close, session::Answer::Close::goAway);
  EXPECT_EQ(away.reason, "IdleTimeout");
  // A stream after it on the same connection was never taken: refused, not applied.
  EXPECT_EQ(h.send(token, Harness::body(Harness::update(t1500 + 4, "d")), t1500 + 4, 1, 9).close,
            session::Answer::Close::refuse);
  // Sent again on a new connection, it is.
  EXPECT_EQ(h.send(token, Harness::body(Harness::update(t1500 + 5, "d")), t1500 + 5, 2, 1).status, 200);
  EXPECT_EQ(h.session.phone().pushesOf(0), 3u);
}

TEST(PushServiceSessionOrder, AGoneActivitysTokenIsRefusedOnlyAsLongAfterAsAsked) {
  simulator::SessionConditions conditions;
  conditions.goneAfter = 60;
  Harness h(conditions);
  const std::string token = h.started(t1500);
  h.send(token, Harness::body({{"event", "end"}, {"timestamp", t1500 + 1}, {"dismissal-date", t1500 + 1}}), t1500 + 1);
  const session::Answer soon = h.send(token, Harness::body(Harness::update(t1500 + 2, "x")), t1500 + 30);
  EXPECT_EQ(soon.status, 200);
  EXPECT_NE(h.printed.find("the phone receives nothing"), std::string::npos);
  const session::Answer later = h.send(token, Harness::body(Harness::update(t1500 + 3, "y")), t1500 + 61);
  EXPECT_EQ(later.status, 410);
  EXPECT_EQ(later.timestamp, static_cast<std::int64_t>((t1500 + 61) * 1000));
}

TEST(PushServiceDelivery, ReorderedPushesAllReachThePhoneAndTheRecordingSaysInWhatOrder) {
  simulator::SessionConditions conditions;
  conditions.reorderWindow = 0.5;
  Harness h(conditions);
  const std::string token = h.startToken();
  h.send(token, Harness::body(Harness::start(t1500)), t1500);
  h.tick(t1500 + 1); // the start reaches the phone
  const Json found = h.tokens(t1500 + 1);
  ASSERT_EQ(found["activities"].size(), 1u);
  const std::string update = found["activities"][0]["token"];
  for (int i = 0; i < 20; ++i) {
    const double at = t1500 + 2 + i * 0.05;
    EXPECT_EQ(h.send(update, Harness::body(Harness::update(at, std::to_string(i))), at).status, 200);
  }
  h.tick(t1500 + 4);
  ASSERT_EQ(h.recorded[0].size(), 20u);
  std::vector<double> sent, received;
  for (const std::string& entry : h.recorded[0]) {
    const Json e = Json::parse(entry);
    sent.push_back(e["payload"]["aps"]["timestamp"]);
    received.push_back(sys::Date::parseISO8601(e["receivedAt"].get<std::string>())->timeIntervalSince1970());
  }
  EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
  EXPECT_FALSE(std::is_sorted(sent.begin(), sent.end())) << "twenty pushes 50 ms apart within half a second";
  // The phone ignored the ones that came later than a newer one: the replay says the same.
  const simulator::ScenarioReading replay =
      simulator::readScenarioText(h.file(0), sys::Date::fromUnix(t1500), testing_support::offerWidget());
  ASSERT_TRUE(replay.scenario);
  EXPECT_EQ(replay.scenario->pushes.size(), 20u);
}

TEST(PushServiceDelivery, AnOfflinePhoneGetsTheLatestStoredPushAndNoneThatWasNotToBeStored) {
  simulator::SessionConditions conditions;
  conditions.offline.push_back(simulator::readOfflineSpan("+10s/20s", t1500, sys::Date::fromUnix(t1500)));
  Harness h(conditions);
  const std::string token = h.started(t1500);
  struct Sent {
    double at;
    std::optional<std::int64_t> expiration;
    const char* percent;
  };
  const Sent sent[] = {
      {t1500 + 11, 0, "not stored"}, // expiration 0: dropped
      {t1500 + 12, static_cast<std::int64_t>(t1500 + 3600), "replaced"},
      {t1500 + 13, static_cast<std::int64_t>(t1500 + 3600), "the one"}, // the latest: kept
      {t1500 + 14, static_cast<std::int64_t>(t1500 + 20), "expired"}, // gone before the phone is back, replaced anyway
  };
  for (const Sent& s : sent)
    EXPECT_EQ(h.send(token, Harness::body(Harness::update(s.at, s.percent)), s.at, 1, 1, 10, s.expiration).status, 200);
  EXPECT_TRUE(h.recorded[0].empty()) << "nothing reaches an offline phone";
  h.tick(t1500 + 31);
  // One per app is stored, the latest: the one that expired while the phone was away.
  EXPECT_TRUE(h.recorded[0].empty());
  EXPECT_NE(h.printed.find("expired while the phone was offline"), std::string::npos);
  EXPECT_NE(h.printed.find("not stored: the phone is offline and apns-expiration is 0"), std::string::npos);

  // The same without the last: the latest is what arrives, when the phone is back.
  Harness k(conditions);
  const std::string again = k.started(t1500);
  for (std::size_t i = 0; i < 3; ++i)
    k.send(again, Harness::body(Harness::update(sent[i].at, sent[i].percent)), sent[i].at, 1, 1, 10,
           sent[i].expiration);
  k.tick(t1500 + 29);
  EXPECT_TRUE(k.recorded[0].empty());
  k.tick(t1500 + 30);
  ASSERT_EQ(k.recorded[0].size(), 1u);
  const Json arrived = Json::parse(k.recorded[0][0]);
  EXPECT_EQ(arrived["payload"]["aps"]["content-state"]["percentOffText"], "the one");
  EXPECT_EQ(arrived["receivedAt"], sys::Date::fromUnix(t1500 + 30).iso8601());
}

TEST(PushServiceDelivery, BudgetsAreOffUnlessAskedAndSaidWhenSpent) {
  simulator::SessionConditions conditions;
  conditions.startBudget = simulator::Budget{2, 60};
  conditions.priorityBudget = simulator::Budget{3, 60};
  Harness h(conditions, {18, 0, 0}, [](simulator::SessionSettings& s) { s.phone.bounds.ongoing = 10; });
  for (int i = 0; i < 3; ++i)
    h.send(h.startToken(), Harness::body(Harness::start(t1500 + i)), t1500 + i);
  EXPECT_EQ(h.session.phone().started(), 2u);
  EXPECT_NE(h.printed.find("not started: the push-to-start budget for com.example.app is spent"), std::string::npos);
  // A minute after the first, it has room again.
  h.send(h.startToken(), Harness::body(Harness::start(t1500 + 61)), t1500 + 61);
  EXPECT_EQ(h.session.phone().started(), 3u);

  const std::string token = h.tokens(t1500 + 61)["activities"][0]["token"];
  for (int i = 0; i < 5; ++i) {
    const double at = t1500 + 62 + i;
    h.send(token, Harness::body(Harness::update(at, std::to_string(i))), at, 1, 1, i == 4 ? 5 : 10);
  }
  // Three priority-10 updates applied, the fourth throttled, the priority-5 one outside the budget.
  EXPECT_EQ(h.recorded[0].size(), 4u);
  EXPECT_NE(h.printed.find("the priority-10 budget of 3 in 1 min is spent"), std::string::npos);
}

TEST(PushServiceDelivery, ARotatedTokenIsRefusedAndTheNewOneIsServedAndTakes) {
  simulator::SessionConditions conditions;
  conditions.rotateAfterPushes = 2;
  Harness h(conditions);
  const std::string old = h.started(t1500);
  EXPECT_EQ(h.send(old, Harness::body(Harness::update(t1500 + 1, "a")), t1500 + 1).status, 200);
  EXPECT_EQ(h.send(old, Harness::body(Harness::update(t1500 + 2, "b")), t1500 + 2).status, 200);
  const std::string fresh = h.tokens(t1500 + 3)["activities"][0]["token"];
  EXPECT_NE(fresh, old);
  const session::Answer refused = h.send(old, Harness::body(Harness::update(t1500 + 3, "c")), t1500 + 3);
  EXPECT_EQ(refused.status, 410);
  EXPECT_EQ(refused.reason, "ExpiredToken");
  EXPECT_EQ(refused.timestamp, static_cast<std::int64_t>((t1500 + 2) * 1000));
  EXPECT_EQ(h.send(fresh, Harness::body(Harness::update(t1500 + 4, "d")), t1500 + 4).status, 200);
  // The page is told the new token.
  ASSERT_FALSE(h.published.empty());
  EXPECT_EQ(h.published.back().facts["phone"]["tokens"]["activities"][0]["token"], fresh);
  EXPECT_EQ(h.recorded[0].size(), 3u);
  // An activity that leaves keeps the token it had: its end is its last push.
  h.send(fresh, Harness::body({{"event", "end"}, {"timestamp", t1500 + 5}, {"dismissal-date", t1500 - 100}}),
         t1500 + 5.0004);
  const session::Answer after = h.send(fresh, Harness::body(Harness::update(t1500 + 6, "e")), t1500 + 6);
  EXPECT_EQ(after.reason, "Unregistered");
}

TEST(PushServicePhone, ItSaysWhatItDidWithEachPushAsTheDeviceWould) {
  struct Case {
    const char* what;
    sys::OperatingSystemVersion version;
    // Sent to the push-to-start token, then (when one was given) to the activity's.
    Json first;
    Json second;
    const char* said;
    bool token;
  };
  const Case cases[] = {
      {"an update to the push-to-start token while an activity runs",
       {18, 0, 0},
       Harness::start(t1500),
       Json{{"to", "start"}, {"aps", Harness::update(t1500 + 1, "x")}},
       "ignored: the push-to-start token only starts activities; an \"update\" goes to the activity's own update "
       "token",
       true},
      {"a start that does not ask for a token, on 18.0",
       {18, 0, 0},
       Harness::start(t1500, "50% OFF", false),
       Json(),
       "no update token: on 18.0 a start gets one only when it asks with \"input-push-token\": 1",
       false},
      {"the same on 17.2, which gives one as it wakes the app",
       {17, 2, 0},
       Harness::start(t1500, "50% OFF", false),
       Json(),
       "started for com.example.app.push-type.liveactivity: update token",
       true},
      {"an event the device does not know",
       {18, 0, 0},
       Harness::start(t1500),
       Json{{"aps", {{"event", "Update"}, {"timestamp", t1500 + 1}}}},
       "\"Update\", not an event the device knows",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({}, c.version);
    h.send(h.startToken(), Harness::body(c.first), t1500);
    const Json activities = h.tokens(t1500)["activities"];
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0]["token"].is_string(), c.token);
    if (c.second.is_object()) {
      const std::string to =
          c.second.value("to", "") == "start" ? h.startToken() : activities[0]["token"].get<std::string>();
      h.send(to, Harness::body(c.second["aps"]), t1500 + 1);
    }
    EXPECT_NE(h.printed.find(c.said), std::string::npos) << h.printed;
    // And nothing about an end nobody sent.
    for (const simulator::Diagnostic& d : h.findings)
      EXPECT_FALSE(d.code == simulator::code("lifecycle.lingers")) << d.message;
  }
}

TEST(PushServicePhone, EveryPushReceivedHasItsOwnNumberTheUnreadableToo) {
  Harness h;
  const std::string token = h.started(t1500);
  h.send(token, "{not json", t1500 + 1);
  h.send(token, Harness::body(Harness::update(t1500 + 2, "b")), t1500 + 2);
  const std::string log = h.printed;
  EXPECT_NE(log.find("/pushes/1 (update)"), std::string::npos) << log;
  EXPECT_EQ(log.find("/pushes/0 (update)"), std::string::npos) << "the unreadable one is /pushes/0";
  bool unreadable = false;
  for (const simulator::Diagnostic& d : h.findings)
    unreadable = unreadable || (d.code == simulator::code("payload.invalidJSON") && d.path == "/pushes/0/payload");
  EXPECT_TRUE(unreadable);
}

TEST(PushServicePhone, ItHoldsABoundedNumberOfActivitiesAndForgetsTheOnesThatLeft) {
  Harness h;
  for (int i = 0; i < 7; ++i)
    h.send(h.startToken(), Harness::body(Harness::start(t1500 + i)), t1500 + i);
  EXPECT_EQ(h.session.phone().ongoing(), 5u);
  EXPECT_NE(h.printed.find("not started: 5 activities are on the phone already"), std::string::npos);
  // One ends and leaves: there is room again, and what it held is let go.
  const std::string token = h.tokens(t1500 + 7)["activities"][0]["token"];
  h.send(token, Harness::body({{"event", "end"}, {"timestamp", t1500 + 8}, {"dismissal-date", t1500 + 8}}), t1500 + 8);
  h.tick(t1500 + 9);
  EXPECT_EQ(h.session.phone().ongoing(), 4u);
  EXPECT_FALSE(h.session.phone().shown(0));
  h.send(h.startToken(), Harness::body(Harness::start(t1500 + 10)), t1500 + 10);
  EXPECT_EQ(h.session.phone().ongoing(), 5u);
}

TEST(PushServicePhone, WhatItKeepsPerActivityDoesNotGrowWithItsPushes) {
  Harness h;
  const std::string token = h.started(t1500);
  for (int i = 1; i <= 2000; ++i) {
    // Every other one applied, the rest ignored as not newer.
    const double at = t1500 + i;
    h.send(token, Harness::body(Harness::update(i % 2 ? at : at - 2, std::to_string(i))), at);
  }
  // The page's document holds the start and the latest pushes that fit it.
  const std::string shown = *h.session.phone().shown(0);
  EXPECT_LE(shown.size(), simulator::rules::servedFileLimit);
  EXPECT_NE(shown.find("\"percentOffText\\\":\\\"1999\\\""), std::string::npos) << shown.substr(shown.size() - 300);
  EXPECT_EQ(h.session.phone().pushesOf(0), 2000u);
}

TEST(PushServiceSessionOrder, AFloodOfRefusalsTellsThePageAtMostEveryTwentyMilliseconds) {
  Harness h;
  // A hundred refusals a millisecond apart: the page's log changes with each.
  for (int i = 0; i < 100; ++i)
    h.take(h.session.handle(session::Refusal{"ID-" + std::to_string(i), "/3/devices/" + std::string(8000, 'x'), 404,
                                             "BadPath", "", t1500 + i * 0.001, Json::object(), 0}));
  EXPECT_LE(h.published.size(), 6u) << "one document per 20 ms at most";
  // What is owed goes out once the clock has moved on, the newest answer in it.
  h.tick(t1500 + 0.2);
  ASSERT_FALSE(h.published.empty());
  EXPECT_EQ(h.published.back().facts["pushes"].back()["apnsId"], "ID-99");
  EXPECT_EQ(h.published.back().facts["pushes"].size(), 20u) << "the page lists the last 20";
}

TEST(PushServicePhone, ItsTimeReachesThePageWhenItHappensNotAtTheNextPush) {
  Harness h;
  const std::string token = h.started(t1500);
  h.send(token, Harness::body({{"event", "end"}, {"timestamp", t1500 + 1}, {"dismissal-date", t1500 + 60}}), t1500 + 1);
  const std::size_t before = h.published.size();
  h.tick(t1500 + 61);
  EXPECT_GT(h.published.size(), before);
  EXPECT_NE(h.printed.find("activity 1: "), std::string::npos) << "the dismissal is said as it happens";
  EXPECT_EQ(h.tokens(t1500 + 61)["activities"].size(), 0u);
}

// The live phone's findings are the replay's: the recording holds each push
// as it came, the unreadable one, the key written twice and the byte order
// mark included.
TEST(PushServicePhone, ItsFindingsAreTheReplaysLifecycleAndReadingFindings) {
  Harness h;
  const std::string token = h.started(t1500);
  // An update older than the start (ignored), one with an unknown key, one
  // not JSON, one with a key written twice, one behind a byte order mark,
  // and none at the offer's end: the live headline stays over 0:00.
  h.send(token, Harness::body(Harness::update(t1500 - 60, "40% OFF")), t1500 + 60);
  Json extra = Harness::state("30% OFF");
  extra["extra"] = 1;
  h.send(token, Harness::body({{"event", "update"}, {"timestamp", t1500 + 120}, {"content-state", extra}}),
         t1500 + 120);
  h.send(token, "{\"aps\": ", t1500 + 130);
  h.send(token,
         R"({"aps":{"event":"update","timestamp":)" + std::to_string(static_cast<long long>(t1500 + 140)) +
             R"(,"event":"update","content-state":)" + Harness::state("20% OFF").dump() + "}}",
         t1500 + 140);
  h.send(token, "\xEF\xBB\xBF" + Harness::body(Harness::update(t1500 + 150, "10% OFF")), t1500 + 150);

  std::set<std::pair<std::string, std::string>> live;
  for (const simulator::Diagnostic& x : h.findings)
    live.insert({std::string(x.code.id()), x.path.value_or("")});
  const std::string file = h.file(0);
  const simulator::ScenarioReading replay =
      simulator::readScenarioText(file, sys::Date::fromUnix(t1500), testing_support::offerWidget());
  ASSERT_TRUE(replay.scenario);
  const simulator::Timeline timeline = simulator::runTimeline(
      *replay.scenario, simulator::lifecycleContext({18, 0, 0}, simulator::defaultDeviceProfile()));
  std::set<std::pair<std::string, std::string>> replayed;
  for (const auto* list : {&replay.diagnostics, &timeline.diagnostics}) {
    for (const simulator::Diagnostic& x : *list) {
      // What time will bring (the system's end hours on, and how long the
      // card lingers after it) is said by the live phone when it happens.
      if (x.code == simulator::code("lifecycle.lingers")) continue;
      replayed.insert({std::string(x.code.id()), x.path.value_or("")});
    }
  }
  EXPECT_EQ(live, replayed);
  std::set<std::string> codes;
  for (const auto& [code, path] : live)
    codes.insert(code);
  for (const char* code : {"lifecycle.ignoredPush", "state.unknownKey", "lifecycle.liveAfterEnd", "payload.invalidJSON",
                           "payload.duplicateKey"})
    EXPECT_TRUE(codes.count(code)) << code;
}

} // namespace push_service_test
