#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz targets for the layers where bytes meet the outside: the command
// line's output and the preview's HTTP handling. Like the others they are
// plain functions, replayed by the test suite over every input that failed.
namespace fuzz {

// The first bytes choose a command and its options (--json, --strict, an
// --out name of any bytes, --now, --format, …); the rest is the input file.
// Run in process through the tool's own entry, with its output captured.
// Aborts when the tool crashes, ends with a status it does not document (or
// 70, an internal error), prints --json output that is not UTF-8 JSON, or
// writes a control byte other than a newline or a tab to standard error.
int commandLine(const std::uint8_t* data, std::size_t size);

// The bytes, as one connection's requests, through the preview server's
// request handling. Aborts when an answer has a status the preview does not
// document (or 500, a request it failed on), or a JSON body that is not UTF-8
// JSON.
int httpRequests(const std::uint8_t* data, std::size_t size);

// The bytes, as one HTTP/2 connection's, through the push service's session
// and request handling, with a phone behind it whose push-to-start token and
// first activity's token are the ones a phone of seed 0 gives. Aborts when
// an answer has a status the service does not document, a JSON body that is
// not JSON with a "reason", or the answers cannot be read back as HTTP/2.
int pushRequests(const std::uint8_t* data, std::size_t size);

// The bytes as a plan for up to six clients of the push service's sockets
// (cleartext and TLS, each service holding four connections and two
// handshakes at most): connect, send bytes or frames (a preface, a window
// of 0, requests begun and never finished, PINGs never read), read or stop
// reading, hang up, move the service's clock on, or send a real client's
// request. Aborts when that request is not answered once the clock has
// moved on by the time a holder must give way, or when a connection is
// still open once the clock has passed every deadline.
int pushSockets(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
