#include "server/request_policy.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace server {

namespace {

namespace http = boost::beast::http;

std::string kb(std::size_t bytes) { return std::to_string(bytes / 1024) + " KB"; }

// Compared without regard to case, as tokens and media types are.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::size_t count(const http::request_header<>& head, http::field field) {
  const auto [first, last] = head.equal_range(field);
  return static_cast<std::size_t>(std::distance(first, last));
}

bool isLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// Content-Length is one whole number, digits only: no sign, no list, and
// the same in every copy of the header.
std::optional<Refusal> refuseLengths(const http::request_header<>& head, const RequestPolicy& policy) {
  std::optional<std::string_view> length;
  const auto [first, last] = head.equal_range(http::field::content_length);
  for (auto it = first; it != last; ++it) {
    const std::string_view value = view(it->value());
    if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), isDigit)) {
      return Refusal{400, simulator::code("request.framing"), "Content-Length must be one length in digits"};
    }
    if (length && *length != value)
      return Refusal{400, simulator::code("request.framing"), "the request gives two different Content-Lengths"};
    length = value;
  }
  if (length && std::stoull(std::string(*length)) > std::max(policy.bodyBytes, policy.uploadBytes))
    return bodyTooLarge(policy);
  return std::nullopt;
}

} // namespace

std::optional<std::string> hostName(std::string_view value) {
  std::string_view name = value;
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    name = value.substr(0, close + 1);
    const std::string_view inside = name.substr(1, name.size() - 2);
    if (!std::all_of(inside.begin(), inside.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; })) {
      return std::nullopt;
    }
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    const std::size_t colon = value.find(':');
    if (colon != std::string_view::npos) {
      name = value.substr(0, colon);
      port = value.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '~';
        })) {
      return std::nullopt;
    }
  }
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
  if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
  return lowercase(name);
}

bool isLoopbackName(std::string_view name) {
  if (name == "localhost") return true;
  if (name.size() > 2 && name.front() == '[') {
    const std::string inside(name.substr(1, name.size() - 2));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, inside.c_str(), &v6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  // inet_aton takes the short forms a browser may pass on ("127.1"), and
  // also reads past trailing blanks: it is given nothing but an address's
  // characters.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'x';
      })) {
    return false;
  }
  const std::string text(name);
  in_addr v4{};
  return ::inet_aton(text.c_str(), &v4) != 0 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool namesOnlyLoopback(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool loopback = true;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
    loopback = loopback && isLoopback(a->ai_addr);
  ::freeaddrinfo(found);
  return loopback;
}

std::optional<Refusal> refuseHead(const http::request_header<>& head, const RequestPolicy& policy) {
  // The parser reads any HTTP/d.d; what another version means is not ours
  // to guess.
  if (head.version() != 10 && head.version() != 11) {
    return Refusal{400, simulator::code("request.refused"), "the preview speaks HTTP/1.1 (and 1.0)"};
  }
  // The name the request is for, and the page it comes from: one of each at
  // most, or which one counts would depend on who reads them.
  const std::size_t hosts = count(head, http::field::host);
  if (hosts > 1) return Refusal{400, simulator::code("request.host"), "a request names its host once"};
  std::optional<std::string> name;
  if (hosts == 1) {
    name = hostName(view(head[http::field::host]));
    if (!name) return Refusal{400, simulator::code("request.host"), "the Host header is not a host name and port"};
  }
  if (policy.loopbackOnly && (!name || !isLoopbackName(*name))) {
    return Refusal{403, simulator::code("request.host"),
                   "this server answers only to localhost and loopback addresses such as 127.0.0.1"};
  }
  // A page of another origin may send simple requests without asking: they
  // are refused, so no such page can make the server work or read from it.
  const std::size_t origins = count(head, http::field::origin);
  if (origins > 1) return Refusal{400, simulator::code("request.origin"), "a request comes from one origin"};
  if (origins == 1 && view(head[http::field::origin]) != "http://" + std::string(view(head[http::field::host]))) {
    return Refusal{403, simulator::code("request.origin"), "requests from pages of other origins are refused"};
  }
  const http::verb method = head.method();
  if (method != http::verb::get && method != http::verb::head && method != http::verb::post) {
    return Refusal{405, simulator::code("request.method"), "the preview answers GET and POST only", "GET, POST"};
  }

  // One framing, said one way: a body's length or its chunks, never both,
  // never a length two readers could read differently.
  const std::size_t encodings = count(head, http::field::transfer_encoding);
  const std::size_t lengths = count(head, http::field::content_length);
  if (encodings > 0 && lengths > 0) {
    return Refusal{400, simulator::code("request.framing"),
                   "a request may carry Content-Length or Transfer-Encoding, not both"};
  }
  if (encodings > 1 || (encodings == 1 && !iequals(trimmed(view(head[http::field::transfer_encoding])), "chunked"))) {
    return Refusal{400, simulator::code("request.framing"), "the only transfer encoding taken is chunked"};
  }
  if (auto refused = refuseLengths(head, policy)) return refused;

  const auto [firstEncoding, lastEncoding] = head.equal_range(http::field::content_encoding);
  for (auto it = firstEncoding; it != lastEncoding; ++it) {
    // Decoding a compressed body is where a small request becomes a huge one.
    if (!iequals(trimmed(view(it->value())), "identity")) {
      return Refusal{415, simulator::code("request.encoding"),
                     "a request body must not be compressed (Content-Encoding)"};
    }
  }
  if (method == http::verb::post) {
    if (encodings == 0 && lengths == 0) {
      return Refusal{411, simulator::code("request.length"), "a POST must say how long its body is (Content-Length)"};
    }
    // Any content type is read as the JSON it should be (curl -d says it
    // sends a form), but a multipart body is a form through and through.
    if (lowercase(trimmed(view(head[http::field::content_type]))).rfind("multipart/", 0) == 0) {
      return Refusal{415, simulator::code("request.contentType"),
                     "send the request as JSON (application/json), not as a form"};
    }
  }
  return std::nullopt;
}

Refusal refusalOfParse(boost::beast::error_code error, const RequestPolicy& policy) {
  if (error == http::error::body_limit) return bodyTooLarge(policy);
  if (error == http::error::header_limit) {
    return Refusal{431, simulator::code("request.refused"), "the request's headers are over " + kb(policy.headBytes)};
  }
  if (error == http::error::bad_content_length || error == http::error::bad_transfer_encoding) {
    return Refusal{400, simulator::code("request.framing"), "the request's length is given twice, or two ways"};
  }
  if (error == http::error::bad_chunk || error == http::error::bad_chunk_extension) {
    return Refusal{400, simulator::code("request.framing"),
                   "the request's chunks are not framed as HTTP/1.1 frames them"};
  }
  if (error == http::error::partial_message || error == http::error::end_of_stream) {
    return incompleteRequest("the request's body did not arrive whole");
  }
  return Refusal{400, simulator::code("request.refused"), "the request is not one HTTP/1.1 request"};
}

Refusal requestLineTooLong(const RequestPolicy& policy) {
  return Refusal{414, simulator::code("request.refused"), "the request line is over " + kb(policy.requestLineBytes)};
}

Refusal incompleteRequest(std::string why) {
  return Refusal{400, simulator::code("request.incomplete"), std::move(why)};
}

Refusal bodyTooLarge(const RequestPolicy& policy) {
  return bodyTooLarge(std::max(policy.bodyBytes, policy.uploadBytes));
}

Refusal bodyTooLarge(std::size_t limit) {
  return Refusal{413, simulator::code("request.tooLarge"),
                 "the request is over the limit of " + std::to_string(limit) + " bytes"};
}

} // namespace server
