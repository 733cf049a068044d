#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

// An absolute URL in the RFC 3986 generic syntax: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
class URL {
public:
  // Absent for text that is not such a URL (no scheme, a bad character, a bad
  // percent escape, an unterminated IPv6 host).
  static std::optional<URL> parse(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  // Empty when the URL has no authority.
  const std::string& host() const { return host_; }
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  const std::string& fragment() const { return fragment_; }

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
  URL() = default;
  std::string text_, scheme_, host_, path_, query_, fragment_;
};

} // namespace platform::system
