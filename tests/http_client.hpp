#pragma once

// Clients of the preview's server for the tests and benchmarks, on
// 127.0.0.1 only: an ordinary HTTP/1.1 client that keeps its connection,
// and a raw one for requests no well-behaved client would send.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace testing_support {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;

  // The first header of that name, or nothing.
  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(),
                                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return {};
  }
};

class HttpClient {
public:
  explicit HttpClient(int port, std::chrono::seconds timeout = std::chrono::seconds(30))
      : port_(port), timeout_(timeout), stream_(io_) {
    // The parser takes the body out of the buffer as it comes, so the buffer
    // never grows by itself, and reads would be as small as it starts.
    buffer_.reserve(std::size_t{1} << 16);
  }

  std::optional<HttpResponse> get(const std::string& target, const Headers& headers = {}) {
    return request(boost::beast::http::verb::get, target, {}, {}, headers);
  }
  std::optional<HttpResponse> post(const std::string& target, const std::string& body, const std::string& contentType,
                                   const Headers& headers = {}) {
    return request(boost::beast::http::verb::post, target, body, contentType, headers);
  }

  // One request on the kept connection; a connection the server closed in
  // the meantime is made anew once.
  std::optional<HttpResponse> request(boost::beast::http::verb method, const std::string& target,
                                      const std::string& body, const std::string& contentType, const Headers& headers) {
    namespace http = boost::beast::http;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = !stream_.socket().is_open();
      if (fresh && !connect()) return std::nullopt;
      http::request<http::string_body> req{method, target, 11};
      req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
      for (const auto& [name, value] : headers)
        req.set(name, value);
      if (!contentType.empty()) req.set(http::field::content_type, contentType);
      if (method == http::verb::post || !body.empty()) {
        req.body() = body;
        req.prepare_payload();
      }
      boost::system::error_code error;
      stream_.expires_after(timeout_);
      http::async_write(stream_, req, [&](boost::system::error_code e, std::size_t) { error = e; });
      run();
      http::response_parser<http::string_body> parser;
      parser.body_limit(std::uint64_t{64} << 20);
      if (method == http::verb::head) parser.skip(true);
      if (!error) {
        stream_.expires_after(timeout_);
        http::async_read(stream_, buffer_, parser, [&](boost::system::error_code e, std::size_t) { error = e; });
        run();
      }
      if (error) {
        close();
        error_ = error.message();
        if (fresh) return std::nullopt;
        continue;
      }
      HttpResponse response;
      response.status = static_cast<int>(parser.get().result_int());
      for (const auto& field : parser.get())
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      response.body = std::move(parser.get().body());
      if (!parser.get().keep_alive()) close();
      return response;
    }
    return std::nullopt;
  }

  const std::string& error() const { return error_; }

private:
  bool connect() {
    boost::system::error_code error;
    stream_.expires_after(timeout_);
    stream_.async_connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port_)),
        [&](boost::system::error_code e) { error = e; });
    run();
    if (error) {
      error_ = error.message();
      close();
      return false;
    }
    stream_.socket().set_option(boost::asio::ip::tcp::no_delay(true), error);
    buffer_.clear();
    return true;
  }
  void run() {
    io_.restart();
    io_.run();
  }
  void close() {
    boost::system::error_code ignored;
    stream_.socket().close(ignored);
    buffer_.clear();
  }

  int port_;
  std::chrono::seconds timeout_;
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::string error_;
};

// A connection of our own to the server: bytes as they are, answers as they come.
class RawConnection {
public:
  // `receiveBuffer`: the socket's receive buffer, set before connecting so
  // that the server sees a reader as slow as that.
  explicit RawConnection(int port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // No more bytes come from this side.
  void finish() { ::shutdown(fd_, SHUT_WR); }
  // What arrives until the server closes or `wait` passes.
  std::string receive(std::chrono::milliseconds wait) { return receiveUntil(wait, {}); }
  // What arrives until `text` is among it, the server closes or `wait` passes.
  std::string receiveUntil(std::chrono::milliseconds wait, std::string_view text) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < until && (text.empty() || out.find(text) == std::string::npos)) {
      pollfd p{fd_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closedByPeer_ = got == 0;
        break;
      }
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }
  // Whether the last receive ended because the server closed.
  bool closedByPeer() const { return closedByPeer_; }

private:
  int fd_;
  bool connected_ = false;
  bool closedByPeer_ = false;
};

// The status of the first answer in `answer`, or 0.
inline int statusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

} // namespace testing_support
