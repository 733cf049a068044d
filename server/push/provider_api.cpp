#include "server/push/provider_api.hpp"

#include "server/push/session_thread.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/rules.hpp"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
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

// base64url, as a JSON Web Token writes its parts: without padding, or
// with the padding its length calls for and nothing after it.
std::optional<std::string> base64url(std::string_view text) {
  if (const std::size_t pad = text.find('='); pad != std::string_view::npos) {
    const std::string_view padding = text.substr(pad);
    if (padding.size() > 2 || padding.find_first_not_of('=') != std::string_view::npos ||
        (pad + padding.size()) % 4 != 0 || pad % 4 < 2)
      return std::nullopt;
    text = text.substr(0, pad);
  }
  if (text.size() % 4 == 1) return std::nullopt;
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

std::string base64urlText(std::string_view bytes) {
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

std::string providerToken(std::string_view pem, const std::string& keyId, const std::string& teamId,
                          long long issuedAt) {
  const std::string signedPart = base64urlText(Json{{"alg", "ES256"}, {"kid", keyId}}.dump()) + "." +
                                 base64urlText(Json{{"iss", teamId}, {"iat", issuedAt}}.dump());
  if (pem.empty()) return signedPart + "." + base64urlText(std::string(64, '\0'));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr) throw std::runtime_error("not a PEM private key (a .p8 file holds one)");
  std::string raw;
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC && EVP_PKEY_get_bits(key) == 256) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    std::string der;
    if (context != nullptr && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(signedPart.data()),
                       signedPart.size()) == 1) {
      der.resize(length);
      if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &length,
                         reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size()) == 1)
        der.resize(length);
      else
        der.clear();
    }
    EVP_MD_CTX_free(context);
    // OpenSSL signs in DER; a JSON Web Token carries r and s side by side.
    const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = der.empty() ? nullptr : d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size()));
    if (sig != nullptr) {
      raw.assign(64, '\0');
      BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
      BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
      ECDSA_SIG_free(sig);
    }
  }
  EVP_PKEY_free(key);
  if (raw.empty()) throw std::runtime_error("the key cannot sign ES256 (it must be an EC P-256 private key)");
  return signedPart + "." + base64urlText(raw);
}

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
      row(Reason::missingDeviceToken, "MissingDeviceToken", "reason.MissingDeviceToken"),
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
      row(Reason::expiredToken, "ExpiredToken", "reason.ExpiredToken"),
      row(Reason::payloadTooLarge, "PayloadTooLarge", "reason.PayloadTooLarge"),
      row(Reason::tooManyProviderTokenUpdates, "TooManyProviderTokenUpdates", "reason.TooManyProviderTokenUpdates"),
      row(Reason::tooManyRequests, "TooManyRequests", "reason.TooManyRequests"),
      row(Reason::internalServerError, "InternalServerError", "reason.InternalServerError"),
      row(Reason::serviceUnavailable, "ServiceUnavailable", "reason.ServiceUnavailable"),
      row(Reason::shutdown, "Shutdown", "reason.Shutdown"),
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

namespace {

std::atomic<std::uint64_t> connectionsMade{0};

// How far apart two instants are, as a person reads it.
std::string apart(double seconds) {
  seconds = std::fabs(seconds);
  char text[64];
  if (seconds < 120)
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 7200)
    std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
  else
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  return text;
}

std::string isoOf(double unix) {
  const auto whole = static_cast<std::time_t>(std::floor(unix));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// A path as long as the log needs to name it.
std::string shortened(std::string_view path) {
  constexpr std::size_t most = 200;
  if (path.size() <= most) return std::string(path);
  return std::string(path.substr(0, most)) + "… (" + std::to_string(path.size()) + " bytes)";
}

// What the waiting pushes hold, roughly: their bytes and their headers'.
std::size_t weightOf(const Request& request) {
  std::size_t bytes = request.body.size() + request.path.size() + 256;
  for (const Header& h : request.headers)
    bytes += h.name.size() + h.value.size() + 32;
  return bytes;
}

} // namespace

ConnectionState::ConnectionState() : id(++connectionsMade) {}

ProviderApi::ProviderApi(PushHandlers handlers, ServiceOptions options)
    : handlers_(std::move(handlers)), options_(std::move(options)) {
  if (options_.sessionThread) {
    thread_ = std::make_unique<SessionThread>(
        [this] {
          if (handlers_.tick) handlers_.tick(handlers_.now());
          rearm();
        },
        4096);
  }
}

ProviderApi::~ProviderApi() { drain(); }

void ProviderApi::rearm() {
  if (!thread_ || !handlers_.nextWake) return;
  if (const std::optional<double> at = handlers_.nextWake()) thread_->wakeAt(*at);
}

void ProviderApi::drain() {
  if (drained_) return;
  drained_ = true;
  const auto last = [this] {
    if (handlers_.finish) handlers_.finish(handlers_.now());
  };
  if (thread_)
    thread_->drain(last);
  else
    last();
}

void ProviderApi::tick(double now) {
  if (handlers_.tick) handlers_.tick(now);
}

Answer ProviderApi::refuse(Reason reason, const std::string& apnsId, std::optional<std::int64_t> timestamp) const {
  const ReasonInfo& info = infoOf(reason);
  Json body{{"reason", info.name}};
  if (timestamp) body["timestamp"] = *timestamp;
  Answer answer{info.status, {{"apns-id", apnsId}, {"content-type", "application/json"}}, body.dump()};
  if (!verifiesSignatures()) answer.headers.push_back({std::string(unverifiedHeader), std::string(unverifiedText)});
  return answer;
}

Answer ProviderApi::answerOf(const Verdict& verdict, const std::string& apnsId) const {
  if (verdict.close != Answer::Close::none) {
    Answer answer;
    answer.close = verdict.close;
    answer.goAwayReason = verdict.reason;
    return answer;
  }
  if (verdict.status == 200) {
    Answer answer{200, {{"apns-id", apnsId}}, {}};
    if (!verifiesSignatures()) answer.headers.push_back({std::string(unverifiedHeader), std::string(unverifiedText)});
    return answer;
  }
  Json body{{"reason", verdict.reason}};
  if (verdict.timestamp) body["timestamp"] = *verdict.timestamp;
  Answer answer{verdict.status, {{"apns-id", apnsId}, {"content-type", "application/json"}}, body.dump()};
  if (!verifiesSignatures()) answer.headers.push_back({std::string(unverifiedHeader), std::string(unverifiedText)});
  return answer;
}

std::optional<Reason> ProviderApi::checkProviderToken(std::string_view authorization, ConnectionState& connection,
                                                      double now, std::string& detail) const {
  // Once it has changed its token too often, a connection is of no use
  // until a new token would be taken (rule service.tokenUpdatesLock).
  if (now < connection.lockedUntil) {
    detail =
        "this connection changed its provider token too often; it takes nothing until " + isoOf(connection.lockedUntil);
    return Reason::tooManyProviderTokenUpdates;
  }
  if (authorization.size() < 7 || lower(authorization.substr(0, 7)) != "bearer ") return Reason::invalidProviderToken;
  const std::string_view jwt = authorization.substr(7);
  // Provider tokens are judged by the machine's clock, whatever the phone's says.
  const auto tooOld = [&](double issued) {
    detail = "its iat " + isoOf(issued) + " is " + apart(now - issued) +
             " before the service's clock (the machine's: --clock-offset moves only the phone's); a token is taken "
             "for an hour";
    return Reason::expiredProviderToken;
  };
  if (!connection.lastToken.empty() && jwt == connection.lastToken) {
    if (now - connection.lastTokenIssued > rules::providerTokenMaxAge) return tooOld(connection.lastTokenIssued);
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
  if (now - issued > rules::providerTokenMaxAge) return tooOld(issued);
  // A token from the future cannot have been made with this clock (a minute of skew allowed).
  if (issued - now > 60) {
    detail = "its iat " + isoOf(issued) + " is " + apart(issued - now) +
             " after the service's clock (the machine's: --clock-offset moves only the phone's)";
    return Reason::invalidProviderToken;
  }
  // A new token for this connection: taken only if the last is old enough.
  if (!connection.lastToken.empty() && now - connection.lastTokenSeenAt < rules::providerTokenRefresh) {
    connection.lockedUntil = connection.lastTokenSeenAt + rules::providerTokenRefresh;
    detail = "a new token " + apart(now - connection.lastTokenSeenAt) +
             " after the last; the connection takes nothing until " + isoOf(connection.lockedUntil);
    return Reason::tooManyProviderTokenUpdates;
  }
  connection.lastToken = std::string(jwt);
  connection.lastTokenSeenAt = now;
  connection.lastTokenIssued = issued;
  return std::nullopt;
}

void ProviderApi::handle(const Request& request, ConnectionState& connection, Reply reply) {
  const double now = handlers_.now();
  std::string apnsId, reason, detail;
  Json shown = Json::object();
  std::optional<Answer> answer = decide(request, connection, now, apnsId, reason, detail, shown, reply);
  if (!answer) return; // the session answers
  if (!apnsId.empty() && handlers_.refused) {
    Answered told{apnsId, shortened(request.path), answer->status, reason, detail, now, std::move(shown), 0};
    if (thread_) {
      thread_->note([this, told = std::move(told)](std::size_t dropped) mutable {
        told.dropped = dropped;
        handlers_.refused(told);
        rearm();
      });
    } else {
      handlers_.refused(told);
    }
  }
  reply(std::move(*answer));
}

std::optional<Answer> ProviderApi::decide(const Request& request, ConnectionState& connection, double now,
                                          std::string& apnsId, std::string& reason, std::string& detail, Json& recorded,
                                          const Reply& reply) {
  std::map<std::string, std::vector<std::string>> headers;
  for (const Header& h : request.headers)
    headers[lower(h.name)].push_back(h.value);
  const auto one = [&](const char* name) -> std::optional<std::string> {
    const auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second.front();
  };
  // Handed to the session on its thread, or at once without one.
  const auto toSession = [this](std::function<void()> job) {
    if (thread_)
      thread_->post([this, job = std::move(job)] {
        job();
        rearm();
      });
    else
      job();
  };
  // The stand-in's own page of tokens, beside the service's one path.
  if (request.method == "GET" && (request.path == "/tokens" || request.path == "/tokens/")) {
    toSession([this, now, reply] {
      reply(Answer{200, {{"content-type", "application/json"}}, handlers_.tokens(now)});
    });
    return std::nullopt;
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
  if (const auto refused = checkProviderToken(*authorization, connection, now, detail)) return no(*refused);
  const std::optional<std::string> pushType = one("apns-push-type");
  if (pushType != "liveactivity") return no(Reason::invalidPushType);
  const std::optional<std::string> topic = one("apns-topic");
  if (!topic || topic->empty()) return no(Reason::missingTopic);
  if (!topic->ends_with(topicSuffix) || topic->size() == topicSuffix.size()) return no(Reason::badTopic);
  const std::string bundleId = topic->substr(0, topic->size() - topicSuffix.size());
  if (options_.bundleId && bundleId != *options_.bundleId) return no(Reason::topicDisallowed);
  // 1 as well as 5 and 10: the sending page documents all three (rule service.priorities1).
  int priority = 10;
  if (const auto given = one("apns-priority")) {
    if (*given != "1" && *given != "5" && *given != "10") return no(Reason::badPriority);
    priority = std::stoi(*given);
  }
  std::optional<std::int64_t> expiration;
  if (const auto given = one("apns-expiration")) {
    if (given->empty() || given->size() > 12 ||
        !std::all_of(given->begin(), given->end(), [](unsigned char c) { return std::isdigit(c); }))
      return no(Reason::badExpirationDate);
    expiration = std::stoll(*given);
  }
  if (const auto collapse = one("apns-collapse-id"); collapse && collapse->size() > rules::collapseIdLimit)
    return no(Reason::badCollapseId);
  // The one count check makes too, so the same bytes get the same verdict.
  if (request.bodyDropped || simulator::overPushLimit(request.body.size())) return no(Reason::payloadTooLarge);
  if (request.body.empty()) return no(Reason::payloadEmpty);
  if (token->empty()) return no(Reason::missingDeviceToken);
  if (!isHex(*token)) return no(Reason::badDeviceToken);

  // What waits for the session is bounded: past it, the push is refused
  // before it is taken, never taken and lost.
  const std::size_t weight = weightOf(request);
  if (waiting_.fetch_add(weight) + weight > options_.waitingBytes) {
    waiting_.fetch_sub(weight);
    detail = "the session has too much waiting to take more now";
    return no(Reason::serviceUnavailable);
  }
  Submitted push{connection.id, request.stream,      apnsId,   std::string(*token), bundleId, request.body,
                 now,           std::move(recorded), priority, expiration};
  toSession([this, push = std::move(push), reply, weight]() mutable {
    const std::string id = push.apnsId;
    Verdict verdict;
    try {
      verdict = handlers_.push(std::move(push));
    } catch (const std::exception&) {
      // What the service answers when it fails itself.
      verdict = Verdict{500, "InternalServerError", std::nullopt, Answer::Close::none};
    }
    waiting_.fetch_sub(weight);
    reply(answerOf(verdict, id));
  });
  return std::nullopt;
}

} // namespace server::push
