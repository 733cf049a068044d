#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  std::string method;
  std::string path;
  std::vector<Header> headers;
  std::string body;
  // The body was over the payload limit and was not kept (its size is).
  bool bodyDropped = false;
  std::size_t bodyBytes = 0;
};

struct Answer {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
};

// Every refusal the stand-in gives, each a row of the rulebook
// ("reason.<name>") that holds its status and its source.
enum class Reason {
  badCollapseId,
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
  payloadTooLarge,
  tooManyProviderTokenUpdates,
};
struct ReasonInfo {
  Reason reason;
  std::string_view name; // as the body says it: "BadDeviceToken"
  int status;
};
const std::vector<ReasonInfo>& reasonTable();
const ReasonInfo& infoOf(Reason reason);

// What the phone says of a token.
struct TokenState {
  enum class Kind { unknown, pushToStart, live, gone } kind = Kind::unknown;
  std::string bundleId;
  // For a gone one: when, in milliseconds since 1970.
  std::int64_t goneAtMillis = 0;
};

// A push the service accepted, handed on to the phone.
struct Accepted {
  std::string apnsId;
  std::string token;
  std::string bundleId;
  std::string body;
  // The instant it arrived, in seconds since 1970, on the service's clock.
  double receivedAt = 0;
  // The apns-* headers as sent, for the record.
  nlohmann::ordered_json headers;
};

// Every answer given to a push request, accepted or not, for the log.
struct Answered {
  std::string apnsId;
  std::string path;
  int status = 0;
  std::string reason; // empty for a 200
  double receivedAt = 0;
  // The apns-* headers as sent (the first of each), with the id answered.
  nlohmann::ordered_json headers;
};

struct PushHandlers {
  // Told of each answer as it is given; may be empty.
  std::function<void(const Answered& answer)> answered;
  std::function<TokenState(std::string_view token, double now)> lookup;
  std::function<void(const Accepted& push)> deliver;
  // The body of GET /tokens.
  std::function<std::string(double now)> tokens;
  // The service's clock, seconds since 1970: the real one, or shifted.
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

struct ServiceOptions {
  // Every topic of this app only; none: any app's.
  std::optional<std::string> bundleId;
  // With all three, signatures are verified; without, every answer says not.
  std::shared_ptr<const VerifyKey> key;
  std::string keyId;
  std::string teamId;
};

// What one connection remembers between its requests: the provider token it
// last took, and when that token was first seen.
struct ConnectionState {
  std::string lastToken;
  double lastTokenSeenAt = 0;
  // When the last token taken was made: a token already taken is only
  // checked for its age again, as its signature cannot have changed.
  double lastTokenIssued = 0;
};

class ProviderApi {
public:
  ProviderApi(PushHandlers handlers, ServiceOptions options);
  Answer handle(const Request& request, ConnectionState& connection);
  bool verifiesSignatures() const { return options_.key != nullptr; }
  const ServiceOptions& options() const { return options_; }

private:
  // `headers` gets the apns-* headers as sent, for the log, once the
  // request is known to be a push.
  Answer decide(const Request& request, ConnectionState& connection, double now, std::string& apnsId,
                std::string& reason, nlohmann::ordered_json& headers);
  Answer refuse(Reason reason, const std::string& apnsId, std::optional<std::int64_t> timestamp = std::nullopt) const;
  std::optional<Reason> checkProviderToken(std::string_view authorization, ConnectionState& connection,
                                           double now) const;
  PushHandlers handlers_;
  ServiceOptions options_;
};

// The parts of `/3/device/<token>`; none for another path.
std::optional<std::string_view> deviceTokenOf(std::string_view path);

// A canonical UUID (8-4-4-4-12 hexadecimal digits).
bool isCanonicalUuid(std::string_view text);
std::string newUuid();

} // namespace server::push
