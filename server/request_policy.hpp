#pragma once

#include "simulator/findings/codes.hpp"

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Which requests the server takes at all, decided from the head alone so that
// no body is read for nothing and none is decoded: the names it answers to,
// the origins it serves, the methods, framings and bodies it reads. Each
// refusal has its status and code (docs/preview-api.md, "Refusals").
namespace server {

// Beast's views are Boost's; the rest of the code speaks the standard's.
inline std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

struct Refusal {
  int status = 400;
  simulator::Code code;
  std::string message;
  // Sent as `Allow` with a 405.
  std::string allow = {};
};

struct RequestPolicy {
  // Listening on loopback only: a request must name this machine by a
  // loopback name, so a page elsewhere whose name is rebound to 127.0.0.1
  // gets nothing.
  bool loopbackOnly = true;
  std::size_t requestLineBytes = 0;
  std::size_t headBytes = 0;
  std::size_t bodyBytes = 0;
  // The largest body any address takes (a comparison's picture); each
  // address's own limit is checked once it is known.
  std::size_t uploadBytes = 0;
};

// The refusal of a request whose head was read whole, or nothing.
std::optional<Refusal> refuseHead(const boost::beast::http::request_header<>& head, const RequestPolicy& policy);

// A request the reader could not read: what the parser objected to.
Refusal refusalOfParse(boost::beast::error_code error, const RequestPolicy& policy);
Refusal requestLineTooLong(const RequestPolicy& policy);
Refusal incompleteRequest(std::string why);
Refusal bodyTooLarge(const RequestPolicy& policy);
Refusal bodyTooLarge(std::size_t limit);

// A Host header's name, lowercased and without its port, when the value is
// exactly a host and a port: a name of letters, digits, dots and dashes, an
// IPv4 address, or an IPv6 one in brackets. Anything else (a percent, a
// space, a NUL, user information, a path) is no host at all.
std::optional<std::string> hostName(std::string_view value);
// Names a page on this machine can reach the server by, which a page
// elsewhere cannot take over by rebinding its own name: localhost, and the
// literal loopback addresses, in any of their forms ("127.1", "[::1]").
bool isLoopbackName(std::string_view name);
// Whether every address `host` resolves to is this machine's loopback.
bool namesOnlyLoopback(const std::string& host);

} // namespace server
