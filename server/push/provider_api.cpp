#include "server/push/provider_api.hpp"

#include "simulator/input/payload.hpp"
#include "simulator/rules.hpp"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace server::push {

namespace rules = simulator::rules;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view devicePrefix = "/3/device/";
constexpr std::string_view topicSuffix = ".push-type.liveactivity";
// What the answers say when no key was given to check signatures with.
constexpr std::string_view unverifiedHeader = "x-stand-in";
constexpr std::string_view unverifiedText = "signature not verified";

ReasonInfo row(Reason reason, std::string_view name, std::string_view ruleId) {
  // The status lives in the rulebook's row, once.
  for (const rules::Rule& r : rules::table) {
    if (r.id == ruleId) return ReasonInfo{reason, name, static_cast<int>(r.amount)};
  }
  throw std::logic_error("a reason with no rulebook row");
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// base64url without padding, as a JSON Web Token writes its parts.
std::optional<std::string> base64url(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-')
      v = 62;
    else if (c == '_')
      v = 63;
    else if (c == '=')
      break;
    else
      return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

std::optional<Json> jsonPart(std::string_view part) {
  const std::optional<std::string> bytes = base64url(part);
  if (!bytes) return std::nullopt;
  Json out = Json::parse(*bytes, nullptr, false);
  if (out.is_discarded() || !out.is_object()) return std::nullopt;
  return out;
}

class EcVerifyKey final : public VerifyKey {
public:
  explicit EcVerifyKey(EVP_PKEY* key) : key_(key) {}
  ~EcVerifyKey() override { EVP_PKEY_free(key_); }
  EcVerifyKey(const EcVerifyKey&) = delete;
  EcVerifyKey& operator=(const EcVerifyKey&) = delete;

  bool verifies(std::string_view signedPart, std::string_view raw) const override {
    // A JSON Web Token's ES256 signature is r and s side by side; OpenSSL
    // verifies the DER form.
    if (raw.size() != 64) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr);
    if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig, r, s) != 1) {
      BN_free(r);
      BN_free(s);
      ECDSA_SIG_free(sig);
      return false;
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (derLength <= 0) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = context != nullptr && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key_) == 1 &&
                    EVP_DigestVerify(context, der, static_cast<std::size_t>(derLength),
                                     reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) == 1;
    EVP_MD_CTX_free(context);
    OPENSSL_free(der);
    return ok;
  }

private:
  EVP_PKEY* key_;
};

} // namespace

std::shared_ptr<const VerifyKey> VerifyKey::fromPem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) throw std::runtime_error("cannot read the key");
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  if (key == nullptr) {
    // A public key is enough to verify with.
    BIO_reset(bio);
    key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  }
  BIO_free(bio);
  if (key == nullptr) throw std::runtime_error("not a PEM key (a .p8 file holds one)");
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC || EVP_PKEY_get_bits(key) != 256) {
    EVP_PKEY_free(key);
    throw std::runtime_error("not an EC P-256 key, which ES256 signs with");
  }
  return std::make_shared<EcVerifyKey>(key);
}

const std::vector<ReasonInfo>& reasonTable() {
  static const std::vector<ReasonInfo> table{
      row(Reason::badCollapseId, "BadCollapseId", "reason.BadCollapseId"),
      row(Reason::badDeviceToken, "BadDeviceToken", "reason.BadDeviceToken"),
      row(Reason::badExpirationDate, "BadExpirationDate", "reason.BadExpirationDate"),
      row(Reason::badMessageId, "BadMessageId", "reason.BadMessageId"),
      row(Reason::badPriority, "BadPriority", "reason.BadPriority"),
      row(Reason::badTopic, "BadTopic", "reason.BadTopic"),
      row(Reason::deviceTokenNotForTopic, "DeviceTokenNotForTopic", "reason.DeviceTokenNotForTopic"),
      row(Reason::duplicateHeaders, "DuplicateHeaders", "reason.DuplicateHeaders"),
      row(Reason::invalidPushType, "InvalidPushType", "reason.InvalidPushType"),
      row(Reason::missingTopic, "MissingTopic", "reason.MissingTopic"),
      row(Reason::payloadEmpty, "PayloadEmpty", "reason.PayloadEmpty"),
      row(Reason::topicDisallowed, "TopicDisallowed", "reason.TopicDisallowed"),
      row(Reason::expiredProviderToken, "ExpiredProviderToken", "reason.ExpiredProviderToken"),
      row(Reason::invalidProviderToken, "InvalidProviderToken", "reason.InvalidProviderToken"),
      row(Reason::missingProviderToken, "MissingProviderToken", "reason.MissingProviderToken"),
      row(Reason::badPath, "BadPath", "reason.BadPath"),
      row(Reason::methodNotAllowed, "MethodNotAllowed", "reason.MethodNotAllowed"),
      row(Reason::unregistered, "Unregistered", "reason.Unregistered"),
      row(Reason::payloadTooLarge, "PayloadTooLarge", "reason.PayloadTooLarge"),
      row(Reason::tooManyProviderTokenUpdates, "TooManyProviderTokenUpdates", "reason.TooManyProviderTokenUpdates"),
  };
  return table;
}

const ReasonInfo& infoOf(Reason reason) {
  for (const ReasonInfo& info : reasonTable()) {
    if (info.reason == reason) return info;
  }
  throw std::logic_error("a reason missing from the table");
}

std::optional<std::string_view> deviceTokenOf(std::string_view path) {
  if (!path.starts_with(devicePrefix)) return std::nullopt;
  std::string_view token = path.substr(devicePrefix.size());
  if (token.find('/') != std::string_view::npos || token.find('?') != std::string_view::npos) return std::nullopt;
  return token;
}

bool isCanonicalUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string newUuid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no randomness for an apns-id");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // the RFC's variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

ProviderApi::ProviderApi(PushHandlers handlers, ServiceOptions options)
    : handlers_(std::move(handlers)), options_(std::move(options)) {}

Answer ProviderApi::refuse(Reason reason, const std::string& apnsId, std::optional<std::int64_t> timestamp) const {
  const ReasonInfo& info = infoOf(reason);
  Json body{{"reason", info.name}};
  if (timestamp) body["timestamp"] = *timestamp;
  Answer answer{info.status, {{"apns-id", apnsId}, {"content-type", "application/json"}}, body.dump()};
  if (!verifiesSignatures()) answer.headers.push_back({std::string(unverifiedHeader), std::string(unverifiedText)});
  return answer;
}

std::optional<Reason> ProviderApi::checkProviderToken(std::string_view authorization, ConnectionState& connection,
                                                      double now) const {
  if (authorization.size() < 7 || lower(authorization.substr(0, 7)) != "bearer ") return Reason::invalidProviderToken;
  const std::string_view jwt = authorization.substr(7);
  if (!connection.lastToken.empty() && jwt == connection.lastToken) {
    if (now - connection.lastTokenIssued > rules::providerTokenMaxAge) return Reason::expiredProviderToken;
    return std::nullopt;
  }
  const std::size_t dot1 = jwt.find('.');
  const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : jwt.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || jwt.find('.', dot2 + 1) != std::string_view::npos)
    return Reason::invalidProviderToken;
  const std::optional<Json> header = jsonPart(jwt.substr(0, dot1));
  const std::optional<Json> claims = jsonPart(jwt.substr(dot1 + 1, dot2 - dot1 - 1));
  const std::optional<std::string> signature = base64url(jwt.substr(dot2 + 1));
  if (!header || !claims || !signature || signature->empty()) return Reason::invalidProviderToken;
  const auto text = [](const Json& object, const char* key) -> std::optional<std::string> {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  const std::optional<std::string> alg = text(*header, "alg"), kid = text(*header, "kid"), iss = text(*claims, "iss");
  const auto iat = claims->find("iat");
  if (alg != "ES256" || !kid || !iss || iat == claims->end() || !iat->is_number()) return Reason::invalidProviderToken;
  if (!options_.keyId.empty() && *kid != options_.keyId) return Reason::invalidProviderToken;
  if (!options_.teamId.empty() && *iss != options_.teamId) return Reason::invalidProviderToken;
  if (options_.key && !options_.key->verifies(jwt.substr(0, dot2), *signature)) return Reason::invalidProviderToken;
  const double issued = iat->get<double>();
  if (!std::isfinite(issued)) return Reason::invalidProviderToken;
  if (now - issued > rules::providerTokenMaxAge) return Reason::expiredProviderToken;
  // A token from the future cannot have been made with this clock (a minute of skew allowed).
  if (issued - now > 60) return Reason::invalidProviderToken;
  // A new token for this connection: taken only if the last is old enough.
  if (!connection.lastToken.empty() && now - connection.lastTokenSeenAt < rules::providerTokenRefresh)
    return Reason::tooManyProviderTokenUpdates;
  connection.lastToken = std::string(jwt);
  connection.lastTokenSeenAt = now;
  connection.lastTokenIssued = issued;
  return std::nullopt;
}

Answer ProviderApi::handle(const Request& request, ConnectionState& connection) {
  const double now = handlers_.now();
  std::string apnsId, reason;
  Json shown = Json::object();
  Answer answer = decide(request, connection, now, apnsId, reason, shown);
  if (handlers_.answered && !apnsId.empty())
    handlers_.answered(Answered{apnsId, request.path, answer.status, reason, now, std::move(shown)});
  return answer;
}

Answer ProviderApi::decide(const Request& request, ConnectionState& connection, double now, std::string& apnsId,
                           std::string& reason, Json& recorded) {
  std::map<std::string, std::vector<std::string>> headers;
  for (const Header& h : request.headers)
    headers[lower(h.name)].push_back(h.value);
  const auto one = [&](const char* name) -> std::optional<std::string> {
    const auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second.front();
  };
  // The stand-in's own page of tokens, beside the service's one path.
  if (request.method == "GET" && (request.path == "/tokens" || request.path == "/tokens/")) {
    Answer answer{200, {{"content-type", "application/json"}}, handlers_.tokens(now)};
    return answer;
  }
  apnsId = newUuid();
  if (const auto given = one("apns-id"); given && isCanonicalUuid(*given)) apnsId = *given;
  for (const char* name :
       {"apns-push-type", "apns-topic", "apns-priority", "apns-expiration", "apns-id", "apns-collapse-id"}) {
    if (const auto value = one(name)) recorded[name] = *value;
  }
  // The id the answer carried, the service's own when the sender gave none.
  recorded["apns-id"] = apnsId;
  const auto no = [&](Reason why, std::optional<std::int64_t> timestamp = std::nullopt) {
    reason = infoOf(why).name;
    return refuse(why, apnsId, timestamp);
  };
  if (request.method != "POST") return no(Reason::methodNotAllowed);
  const std::optional<std::string_view> token = deviceTokenOf(request.path);
  if (!token) return no(Reason::badPath);
  for (const auto& [name, values] : headers) {
    if (values.size() > 1 && (name.starts_with("apns-") || name == "authorization"))
      return no(Reason::duplicateHeaders);
  }
  if (const auto given = one("apns-id"); given && !isCanonicalUuid(*given)) return no(Reason::badMessageId);
  const std::optional<std::string> authorization = one("authorization");
  if (!authorization) return no(Reason::missingProviderToken);
  if (const auto refused = checkProviderToken(*authorization, connection, now)) return no(*refused);
  const std::optional<std::string> pushType = one("apns-push-type");
  if (pushType != "liveactivity") return no(Reason::invalidPushType);
  const std::optional<std::string> topic = one("apns-topic");
  if (!topic || topic->empty()) return no(Reason::missingTopic);
  if (!topic->ends_with(topicSuffix) || topic->size() == topicSuffix.size()) return no(Reason::badTopic);
  const std::string bundleId = topic->substr(0, topic->size() - topicSuffix.size());
  if (options_.bundleId && bundleId != *options_.bundleId) return no(Reason::topicDisallowed);
  if (const auto priority = one("apns-priority"); priority && *priority != "5" && *priority != "10")
    return no(Reason::badPriority);
  if (const auto expiration = one("apns-expiration");
      expiration &&
      (!std::all_of(expiration->begin(), expiration->end(), [](unsigned char c) { return std::isdigit(c); }) ||
       expiration->empty() || expiration->size() > 12))
    return no(Reason::badExpirationDate);
  if (const auto collapse = one("apns-collapse-id"); collapse && collapse->size() > rules::collapseIdLimit)
    return no(Reason::badCollapseId);
  // The one count check makes too, so the same bytes get the same verdict.
  if (request.bodyDropped || simulator::overPushLimit(request.body.size())) return no(Reason::payloadTooLarge);
  if (request.body.empty()) return no(Reason::payloadEmpty);
  if (!isHex(*token)) return no(Reason::badDeviceToken);
  const TokenState state = handlers_.lookup(*token, now);
  switch (state.kind) {
  case TokenState::Kind::unknown: return no(Reason::badDeviceToken);
  case TokenState::Kind::gone: return no(Reason::unregistered, state.goneAtMillis);
  case TokenState::Kind::pushToStart:
  case TokenState::Kind::live: break;
  }
  // A token the phone gave for any app (no --bundle-id) fits every topic.
  if (!state.bundleId.empty() && state.bundleId != bundleId) return no(Reason::deviceTokenNotForTopic);

  handlers_.deliver(Accepted{apnsId, std::string(*token), bundleId, request.body, now, recorded});
  Answer answer{200, {{"apns-id", apnsId}}, {}};
  if (!verifiesSignatures()) answer.headers.push_back({std::string(unverifiedHeader), std::string(unverifiedText)});
  return answer;
}

} // namespace server::push
