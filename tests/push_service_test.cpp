// The push service without a socket: the provider token's structure as the
// service checks it, and the phone behind it, whose live findings must be
// the ones `timeline` gives when the session it recorded is replayed.
#include "cli_test_support.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/url.hpp"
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
#include "simulator/phone/phone.hpp"
#include "simulator/show/show.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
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
#include <vector>

namespace push_service_test {

namespace sys = platform::system;
namespace push = server::push;
using simulator::Json;

constexpr double t1500 = 1797433200; // 2026-12-16T15:00:00Z
constexpr double reference = 978307200;

std::string b64url(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += digits[(bits >> count) & 63];
    }
  }
  if (count > 0) out += digits[(bits << (6 - count)) & 63];
  return out;
}

std::string jwt(const Json& header, const Json& claims, std::string signature = std::string(64, 's')) {
  return b64url(header.dump()) + "." + b64url(claims.dump()) + "." + b64url(signature);
}

// A service in front of a phone that knows one token, with its clock at 15:00.
struct Fixture {
  std::vector<push::Accepted> delivered;
  push::ProviderApi api{push::PushHandlers{
                            .answered = nullptr,
                            .lookup =
                                [](std::string_view token, double) {
                                  push::TokenState state;
                                  if (token == "aa11") state = {push::TokenState::Kind::live, "com.example.app", 0};
                                  return state;
                                },
                            .deliver = [this](const push::Accepted& a) { delivered.push_back(a); },
                            .tokens = [](double) { return std::string("{}"); },
                            .now = [] { return t1500; },
                        },
                        push::ServiceOptions{}};

  push::Answer send(const std::string& authorization, push::ConnectionState& connection) {
    push::Request request{"POST",
                          "/3/device/aa11",
                          {{"authorization", authorization},
                           {"apns-push-type", "liveactivity"},
                           {"apns-topic", "com.example.app.push-type.liveactivity"}},
                          R"({"aps":{}})"};
    return api.handle(request, connection);
  }
};

std::string reasonOf(const push::Answer& answer) {
  return answer.body.empty() ? "" : Json::parse(answer.body).value("reason", "");
}

TEST(PushServiceProviderToken, ItsStructureIsCheckedAsTheServiceDocumentsIt) {
  const Json header{{"alg", "ES256"}, {"kid", "ABC123DEFG"}};
  const Json claims{{"iss", "DEF123GHIJ"}, {"iat", t1500 - 60}};
  struct Case {
    const char* what;
    std::string authorization;
    const char* reason; // "" when accepted
  };
  const Case cases[] = {
      {"a well-formed token", "bearer " + jwt(header, claims), ""},
      {"Bearer in capitals", "Bearer " + jwt(header, claims), ""},
      {"HS256", "bearer " + jwt({{"alg", "HS256"}, {"kid", "ABC123DEFG"}}, claims), "InvalidProviderToken"},
      {"no kid", "bearer " + jwt({{"alg", "ES256"}}, claims), "InvalidProviderToken"},
      {"no iss", "bearer " + jwt(header, {{"iat", t1500}}), "InvalidProviderToken"},
      {"iat as text", "bearer " + jwt(header, {{"iss", "T"}, {"iat", "now"}}), "InvalidProviderToken"},
      {"two parts", "bearer " + b64url(header.dump()) + "." + b64url(claims.dump()), "InvalidProviderToken"},
      {"four parts", "bearer " + jwt(header, claims) + ".x", "InvalidProviderToken"},
      {"a claims part that is not JSON", "bearer " + b64url(header.dump()) + "." + b64url("{") + ".c2ln",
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

TEST(PushServiceProviderToken, ANewTokenWithinTwentyMinutesOnOneConnectionIsRefused) {
  const Json header{{"alg", "ES256"}, {"kid", "K"}};
  const std::string first = "bearer " + jwt(header, {{"iss", "T"}, {"iat", t1500 - 1300}});
  const std::string second = "bearer " + jwt(header, {{"iss", "T"}, {"iat", t1500 - 10}});
  Fixture service;
  push::ConnectionState connection, another;
  EXPECT_EQ(service.send(first, connection).status, 200);
  EXPECT_EQ(service.send(first, connection).status, 200);
  EXPECT_EQ(reasonOf(service.send(second, connection)), "TooManyProviderTokenUpdates");
  // Another connection has its own token.
  EXPECT_EQ(service.send(second, another).status, 200);
  // Once twenty minutes have passed since the first was taken, a new one is.
  connection.lastTokenSeenAt -= 1200;
  EXPECT_EQ(service.send(second, connection).status, 200);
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
  Fixture phone;
  push::PushHandlers handlers{.answered = nullptr,
                              .lookup = [](std::string_view, double) { return push::TokenState{}; },
                              .deliver = [](const push::Accepted&) {},
                              .tokens = [](double) { return std::string("{}"); },
                              .now = [] { return t1500; }};
  push::PushServerOptions options;
  options.plaintext = true;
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

// The phone: tokens, starts, and findings as the replay gives them.
struct PhoneFixture {
  simulator::Phone phone{testing_support::offerWidget(),
                         simulator::PhoneSettings{
                             .systemVersion = {18, 0, 0},
                             .lifecycle = simulator::lifecycleContext({18, 0, 0}, simulator::defaultDeviceProfile()),
                             .seed = 7,
                         }};
  const sys::Date today = sys::Date::fromUnix(t1500);

  static Json state(const std::string& percent) {
    return Json{{"startedAt", t1500 - reference},
                {"endsAt", t1500 + 7200 - reference},
                {"perWeekText", "$4.99/week"},
                {"percentOffText", percent}};
  }
  simulator::Delivery send(const std::string& token, double at, const Json& aps) {
    const std::string body = Json{{"aps", aps}}.dump();
    return phone.deliver(simulator::Arrival{token, "com.example.app", body, sys::Date::fromUnix(at),
                                            Json{{"apns-push-type", "liveactivity"}}},
                         today);
  }
};

TEST(PushServicePhone, TokensAreStableDistinctAndGoneOnceTheActivityLeaves) {
  PhoneFixture f;
  const std::string start = f.phone.pushToStartToken("com.example.app");
  EXPECT_EQ(start, f.phone.pushToStartToken("com.example.app"));
  EXPECT_NE(start, f.phone.pushToStartToken("com.example.other"));
  EXPECT_EQ(start.size(), 64u);
  EXPECT_EQ(f.phone.lookup(start, f.today).state, simulator::TokenState::pushToStart);

  const simulator::Delivery started = f.send(start, t1500,
                                             {{"event", "start"},
                                              {"timestamp", t1500},
                                              {"content-state", PhoneFixture::state("50%")},
                                              {"attributes-type", "OfferActivityAttributes"},
                                              {"attributes", Json::object()},
                                              {"alert", {{"title", "t"}, {"body", "b"}}}});
  ASSERT_TRUE(started.startedToken) << testing::PrintToString(started.findings.size());
  const std::string update = *started.startedToken;
  EXPECT_NE(update, start);
  f.send(update, t1500 + 60, {{"event", "end"}, {"timestamp", t1500 + 60}, {"dismissal-date", t1500 + 600}});
  EXPECT_EQ(f.phone.lookup(update, sys::Date::fromUnix(t1500 + 599)).state, simulator::TokenState::live);
  const simulator::TokenLookup gone = f.phone.lookup(update, sys::Date::fromUnix(t1500 + 601));
  EXPECT_EQ(gone.state, simulator::TokenState::gone);
  EXPECT_EQ(gone.goneAt, sys::Date::fromUnix(t1500 + 600));
  // A push that starts nothing leaves no token behind.
  const simulator::Delivery nothing = f.send(start, t1500 + 700, {{"event", "update"}, {"timestamp", t1500 + 700}});
  EXPECT_FALSE(nothing.startedToken);
  EXPECT_EQ(f.phone.activities(), 1u);
}

TEST(PushServicePhone, ItsFindingsAreTheReplaysLifecycleAndReadingFindings) {
  PhoneFixture f;
  const std::string start = f.phone.pushToStartToken("com.example.app");
  std::set<std::pair<std::string, std::string>> live;
  const auto keep = [&](const simulator::Delivery& d) {
    for (const simulator::Diagnostic& x : d.findings)
      live.insert({std::string(x.code.id()), x.path.value_or("")});
    return d;
  };
  const simulator::Delivery started = keep(f.send(start, t1500,
                                                  {{"event", "start"},
                                                   {"timestamp", t1500},
                                                   {"content-state", PhoneFixture::state("50% OFF")},
                                                   {"attributes-type", "OfferActivityAttributes"},
                                                   {"attributes", Json::object()},
                                                   {"alert", {{"title", "t"}, {"body", "b"}}}}));
  ASSERT_TRUE(started.startedToken);
  // An update older than the start (ignored), one with an unknown key, and
  // none at the offer's end: the live headline stays over 0:00.
  keep(f.send(*started.startedToken, t1500 + 60,
              {{"event", "update"}, {"timestamp", t1500 - 60}, {"content-state", PhoneFixture::state("40% OFF")}}));
  Json extra = PhoneFixture::state("30% OFF");
  extra["extra"] = 1;
  keep(f.send(*started.startedToken, t1500 + 120,
              {{"event", "update"}, {"timestamp", t1500 + 120}, {"content-state", extra}}));

  const simulator::ScenarioReading replay =
      simulator::readScenario(f.phone.scenario(0), f.today, testing_support::offerWidget());
  ASSERT_TRUE(replay.scenario);
  const simulator::Timeline timeline = simulator::runTimeline(
      *replay.scenario, simulator::lifecycleContext({18, 0, 0}, simulator::defaultDeviceProfile()));
  std::set<std::pair<std::string, std::string>> replayed;
  for (const auto* list : {&replay.diagnostics, &timeline.diagnostics}) {
    for (const simulator::Diagnostic& x : *list)
      replayed.insert({std::string(x.code.id()), x.path.value_or("")});
  }
  EXPECT_EQ(live, replayed);
  std::set<std::string> codes;
  for (const auto& [code, path] : live)
    codes.insert(code);
  EXPECT_TRUE(codes.count("lifecycle.ignoredPush"));
  EXPECT_TRUE(codes.count("state.unknownKey"));
  EXPECT_TRUE(codes.count("lifecycle.liveAfterEnd"));
}

} // namespace push_service_test
