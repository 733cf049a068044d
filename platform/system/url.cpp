#include "platform/system/url.hpp"

#include <cstddef>

namespace platform::system {

namespace {

// RFC 3986 §2 character classes. Bytes outside ASCII are not allowed
// unencoded anywhere (§2.1: they must be percent-encoded).
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
  case '!':
  case '$':
  case '&':
  case '\'':
  case '(':
  case ')':
  case '*':
  case '+':
  case ',':
  case ';':
  case '=': return true;
  default: return false;
  }
}

enum class Part { userinfo, regName, path, queryOrFragment };

bool allowedIn(Part part, char c) {
  if (isUnreserved(c) || isSubDelim(c)) return true;
  switch (part) {
  case Part::userinfo: return c == ':';
  case Part::regName: return false;
  case Part::path: return c == ':' || c == '@' || c == '/';
  case Part::queryOrFragment: return c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

// Every character is allowed in `part` or starts a "%" HEXDIG HEXDIG escape.
bool isValidComponent(std::string_view text, Part part) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!allowedIn(part, c)) {
      return false;
    }
  }
  return true;
}

// IP-literal (§3.2.2): an IPv6 address or an IPvFuture. IPv6 is checked for
// its alphabet only; the host is carried, not connected to.
bool isValidIPLiteral(std::string_view inside) {
  if (inside.empty()) return false;
  if (inside[0] == 'v' || inside[0] == 'V') {
    std::size_t i = 1;
    while (i < inside.size() && isHexDigit(inside[i]))
      ++i;
    if (i == 1 || i >= inside.size() || inside[i] != '.') return false;
    const std::string_view rest = inside.substr(i + 1);
    if (rest.empty()) return false;
    for (char c : rest) {
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  bool sawColon = false;
  for (char c : inside) {
    if (c == ':')
      sawColon = true;
    else if (!isHexDigit(c) && c != '.')
      return false;
  }
  return sawColon;
}

struct Authority {
  std::string_view host;
};

std::optional<Authority> parseAuthority(std::string_view authority) {
  std::string_view hostPort = authority;
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    if (!isValidComponent(authority.substr(0, at), Part::userinfo)) return std::nullopt;
    hostPort = authority.substr(at + 1);
  }
  std::string_view host;
  std::string_view rest;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const auto close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!isValidIPLiteral(hostPort.substr(1, close - 1))) return std::nullopt;
    host = hostPort.substr(0, close + 1);
    rest = hostPort.substr(close + 1);
  } else {
    const auto colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : hostPort.substr(colon);
    if (!isValidComponent(host, Part::regName)) return std::nullopt;
  }
  if (!rest.empty()) {
    if (rest[0] != ':') return std::nullopt;
    for (char c : rest.substr(1)) {
      if (!isDigit(c)) return std::nullopt;
    }
  }
  return Authority{host};
}

} // namespace

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return std::nullopt;
  }

  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
  if (!isAlpha(text[0])) return std::nullopt;
  std::size_t pos = 1;
  while (pos < text.size() &&
         (isAlpha(text[pos]) || isDigit(text[pos]) || text[pos] == '+' || text[pos] == '-' || text[pos] == '.')) {
    ++pos;
  }
  if (pos >= text.size() || text[pos] != ':') return std::nullopt;

  URL url;
  url.text_ = std::string(text);
  url.scheme_ = std::string(text.substr(0, pos));
  std::string_view rest = text.substr(pos + 1);

  // Split off the fragment first: "?" may appear inside it, "#" may not appear before it.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!isValidComponent(fragment, Part::queryOrFragment)) return std::nullopt;
    url.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!isValidComponent(query, Part::queryOrFragment)) return std::nullopt;
    url.query_ = std::string(query);
    rest = rest.substr(0, question);
  }

  // What is left is the hier-part: "//" authority path-abempty, or a path.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const auto authority = parseAuthority(rest.substr(0, slash));
    if (!authority) return std::nullopt;
    url.host_ = std::string(authority->host);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  if (!isValidComponent(rest, Part::path)) return std::nullopt;
  url.path_ = std::string(rest);
  return url;
}

} // namespace platform::system
