#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The push service's provider interface as a server meets it: a request's
// path, method, headers, provider token and body checked in the order the
// service documents, answered with its status and reason. What the phone
// does with an accepted push is handed in as functions: the service does not
// judge the content, so its answer never depends on what the phone finds.
namespace server::push {

struct Header {
  std::string name;
  std::string value;
};

// One HTTP/2 request, as its stream delivered it.
struct Request {
  // The stream it came on.
  std::int32_t stream = 0;
  std::string method;
  std::string path;
  std::vector<Header> headers;
  std::string body;
  // The body was over the payload limit and was not kept (its size is).
  bool bodyDropped = false;
  std::size_t bodyBytes = 0;
};

struct Answer {
  Answer() = default;
  Answer(int status, std::vector<Header> headers, std::string body)
      : status(status), headers(std::move(headers)), body(std::move(body)) {}
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  // Instead of an answer: the stream is refused (the client sends it again
  // elsewhere), or the connection is closed with a GOAWAY whose data gives
  // `goAwayReason`, this stream and later ones not taken.
  enum class Close { none, goAway, refuse } close = Close::none;
  std::string goAwayReason;
};
// How an answer reaches its stream: at once, or later, from the session's
// thread; the connection may be gone by then.
using Reply = std::function<void(Answer answer)>;

// Every refusal the stand-in gives, each a row of the rulebook
// ("reason.<name>") that holds its status and its source.
enum class Reason {
  badCollapseId,
  missingDeviceToken,
  badDeviceToken,
  badExpirationDate,
  badMessageId,
  badPriority,
  badTopic,
  deviceTokenNotForTopic,
  duplicateHeaders,
  invalidPushType,
  missingTopic,
  payloadEmpty,
  topicDisallowed,
  expiredProviderToken,
  invalidProviderToken,
  missingProviderToken,
  badPath,
  methodNotAllowed,
  unregistered,
  expiredToken,
  payloadTooLarge,
  tooManyProviderTokenUpdates,
  tooManyRequests,
  internalServerError,
  serviceUnavailable,
  shutdown,
};
struct ReasonInfo {
  Reason reason;
  std::string_view name; // as the body says it: "BadDeviceToken"
  int status;
};
const std::vector<ReasonInfo>& reasonTable();
const ReasonInfo& infoOf(Reason reason);

// A push the service's own checks passed, handed to the session, which
// decides by its token and what it was asked to do whether it is taken.
struct Submitted {
  std::uint64_t connection = 0;
  std::int32_t stream = 0;
  std::string apnsId;
  std::string token;
  std::string bundleId;
  std::string body;
  // The instant it arrived, in seconds since 1970, on the service's clock.
  double receivedAt = 0;
  // The apns-* headers as sent, for the record, with the id answered.
  nlohmann::ordered_json headers;
  int priority = 10;
  std::optional<std::int64_t> expiration;
};

// What the session answers a push.
struct Verdict {
  int status = 200;
  std::string reason; // empty for a 200
  // For a 410: since when, in milliseconds since 1970.
  std::optional<std::int64_t> timestamp;
  Answer::Close close = Answer::Close::none;
};

// A request the service refused by itself, for the session's log.
struct Answered {
  std::string apnsId;
  std::string path;
  int status = 0;
  std::string reason;
  // Why, where the reason alone does not say it (which clock judged a token).
  std::string detail;
  double receivedAt = 0;
  // The apns-* headers as sent (the first of each), with the id answered.
  nlohmann::ordered_json headers;
  // Refusals before this one that came faster than the session could be told.
  std::size_t dropped = 0;
};

// What the session is asked. Every function but `now` is called on the
// session's own thread, one at a time, in the order the requests came (or
// inline, for a service without a thread of its own).
struct PushHandlers {
  std::function<Verdict(Submitted push)> push;
  // The body of GET /tokens.
  std::function<std::string(double now)> tokens;
  // Told of each refusal; some may be left out under a flood (counted).
  std::function<void(const Answered& refusal)> refused;
  // The clock moved: what time brings happens.
  std::function<void(double now)> tick;
  // When the session next wants `tick`, after what it was last handed.
  std::function<std::optional<double>()> nextWake;
  // The service stops: the session's last call.
  std::function<void(double now)> finish;
  // The service's clock, seconds since 1970: the machine's.
  std::function<double()> now;
};

// A key that verifies provider tokens' signatures (the .p8 the developer
// account gives, a PEM private key; its public half does the checking).
class VerifyKey {
public:
  // Throws std::runtime_error when the text is no EC P-256 key.
  static std::shared_ptr<const VerifyKey> fromPem(std::string_view pem);
  virtual ~VerifyKey() = default;
  virtual bool verifies(std::string_view signedPart, std::string_view rawSignature) const = 0;
};

// The URL-safe base64 of RFC 4648 section 5, unpadded: how a JSON Web Token
// writes each of its parts.
std::string base64urlText(std::string_view bytes);

// A provider token for `keyId` and `teamId`, made at `issuedAt` (UNIX
// seconds): signed ES256 with the private key the .p8 file holds, as the
// service verifies it, or, with no key, with a signature no key made, for a
// stand-in that verifies none. Throws std::runtime_error for a key that
// cannot sign.
std::string providerToken(std::string_view pem, const std::string& keyId, const std::string& teamId,
                          long long issuedAt);

struct ServiceOptions {
  // Every topic of this app only; none: any app's.
  std::optional<std::string> bundleId;
  // With all three, signatures are verified; without, every answer says not.
  std::shared_ptr<const VerifyKey> key;
  std::string keyId;
  std::string teamId;
  // The session runs on a thread of its own; otherwise every call to it is
  // made inline, as the request is handled (tests, fuzzing).
  bool sessionThread = false;
  // Pushes handed to the session and not yet answered, in bytes: one more
  // is answered 503 rather than held.
  std::size_t waitingBytes = std::size_t{256} << 20;
};

// What one connection remembers between its requests: the provider token it
// last took, and when that token was first seen.
struct ConnectionState {
  ConnectionState();
  // Distinct for each connection, for the session to tell them apart.
  std::uint64_t id = 0;
  std::string lastToken;
  double lastTokenSeenAt = 0;
  // When the last token taken was made: a token already taken is only
  // checked for its age again, as its signature cannot have changed.
  double lastTokenIssued = 0;
  // After TooManyProviderTokenUpdates the connection takes nothing until
  // then (rule service.tokenUpdatesLock).
  double lockedUntil = 0;
};

class SessionThread;

class ProviderApi {
public:
  ProviderApi(PushHandlers handlers, ServiceOptions options);
  ~ProviderApi();
  ProviderApi(const ProviderApi&) = delete;
  ProviderApi& operator=(const ProviderApi&) = delete;
  // Answers through `reply`: at once for what the service refuses by
  // itself, from the session for the rest.
  void handle(const Request& request, ConnectionState& connection, Reply reply);
  bool verifiesSignatures() const { return options_.key != nullptr; }
  const ServiceOptions& options() const { return options_; }
  // Everything handed to the session is handled, then `finish`; no call to
  // it after. The service's last step.
  void drain();
  // For a service without a thread of its own: the clock moved.
  void tick(double now);

private:
  // `headers` gets the apns-* headers as sent, for the log, once the
  // request is known to be a push. Absent when the session decides.
  std::optional<Answer> decide(const Request& request, ConnectionState& connection, double now, std::string& apnsId,
                               std::string& reason, std::string& detail, nlohmann::ordered_json& headers,
                               const Reply& reply);
  Answer refuse(Reason reason, const std::string& apnsId, std::optional<std::int64_t> timestamp = std::nullopt) const;
  Answer answerOf(const Verdict& verdict, const std::string& apnsId) const;
  std::optional<Reason> checkProviderToken(std::string_view authorization, ConnectionState& connection, double now,
                                           std::string& detail) const;
  void rearm();
  PushHandlers handlers_;
  ServiceOptions options_;
  std::unique_ptr<SessionThread> thread_;
  bool drained_ = false;
  // What is handed to the session and not yet answered, in bytes.
  std::atomic<std::size_t> waiting_{0};
};

// The token of `/3/device/<token>` (empty when there is none); none for
// another path.
std::optional<std::string_view> deviceTokenOf(std::string_view path);

// A canonical UUID (8-4-4-4-12 hexadecimal digits).
bool isCanonicalUuid(std::string_view text);
std::string newUuid();

} // namespace server::push
