// The preview's server reads HTTP/1.1 strictly, over real sockets on
// 127.0.0.1: what two readers could take differently is refused, at once and
// with its own status, rather than guessed at or waited out. One table per
// concern: the names a request is for, its framing and length, the syntax of
// its head, and the media types and codings it declares.
#include "cli/preview_server.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "http_client.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/date.hpp"
#include "platform/system/url.hpp"
#include "platform/system/version.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "server/preview_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace sys = platform::system;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using testing_support::RawConnection;
using testing_support::statusOf;

const std::string checkBody = R"({"document": {"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "w"}})";

struct Case {
  const char* name;
  std::string request;
  int status;
  const char* code; // the finding's, for a refusal
};

class StrictHttpTest : public ::testing::Test {
protected:
  std::vector<platform::host::AnyWidget> widgets = offer::OfferActivityBundle{}.body();
  std::shared_ptr<const platform::toolkit::TextMeasurer> measurer = platform::toolkit::makeSystemTextMeasurer();
  std::unique_ptr<server::PreviewServer> server;
  std::thread running;
  int port = 0;

  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    server =
        server::makePreviewServer(cli::previewHandlers({&widgets.front(), measurer.get(), sys::Date(819126000)}),
                                  "state.json", R"({"startedAt": 819126000, "endsAt": 819133200, "perWeekText": "w"})");
    port = server->bind("127.0.0.1", 0);
    running = std::thread([this] { server->run(); });
  }

  void TearDown() override {
    server->stop();
    running.join();
  }

  // A POST of the check body with the given head lines, asking for the
  // connection to be closed after its answer.
  static std::string post(const std::string& lines, const std::string& body = checkBody) {
    return "POST /api/check HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + lines + "\r\n" + body;
  }
  static std::string get(const std::string& target, const std::string& lines) {
    return "GET " + target + " HTTP/1.1\r\n" + lines + "Connection: close\r\n\r\n";
  }

  // Each request is sent and left open: the answer must come, and the
  // connection end, without the client sending or closing anything more.
  template <std::size_t N> void expectAnswers(const Case (&cases)[N]) {
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      RawConnection c(port);
      ASSERT_TRUE(c.connected());
      const auto start = Clock::now();
      c.send(k.request);
      const std::string answer = c.receive(std::chrono::seconds(3));
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "answered only when the connection timed out";
      EXPECT_TRUE(c.closedByPeer());
      EXPECT_EQ(statusOf(answer), k.status) << answer.substr(0, 400);
      if (k.code != nullptr) {
        const std::size_t headEnd = answer.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << answer.substr(0, 300);
        const std::string body = answer.substr(headEnd + 4);
        ASSERT_TRUE(Json::accept(body)) << body.substr(0, 300);
        EXPECT_EQ(Json::parse(body).at("diagnostics")[0].at("code"), k.code);
      }
    }
  }
};

TEST_F(StrictHttpTest, HostMustBeExactlyALoopbackNameAndOriginTheServersOwn) {
  const std::string at = std::to_string(port);
  const Case cases[] = {
      {"localhost", get("/api/document", "Host: localhost\r\n"), 200, nullptr},
      {"a name's case is not its own", get("/api/document", "Host: LocalHost:" + at + "\r\n"), 200, nullptr},
      {"IPv6 loopback", get("/api/document", "Host: [::1]:" + at + "\r\n"), 200, nullptr},
      {"a percent-encoded dot", get("/api/document", "Host: localhost%2eevil.example\r\n"), 400, "request.host"},
      {"a percent-encoded NUL", get("/api/document", "Host: 127.0.0.1%00.evil.example\r\n"), 400, "request.host"},
      {"a NUL", get("/api/document", std::string("Host: 127.0.0.1\0.evil.example\r\n", 32)), 400, nullptr},
      {"an address and a name after a space", get("/api/document", "Host: 127.0.0.1 evil.example\r\n"), 400,
       "request.host"},
      {"user information", get("/api/document", "Host: me@127.0.0.1\r\n"), 400, "request.host"},
      {"a path", get("/api/document", "Host: 127.0.0.1/evil\r\n"), 400, "request.host"},
      {"an empty port", get("/api/document", "Host: 127.0.0.1:\r\n"), 400, "request.host"},
      {"a port past the last", get("/api/document", "Host: 127.0.0.1:65536\r\n"), 400, "request.host"},
      {"two names", get("/api/document", "Host: 127.0.0.1\r\nHost: evil.example\r\n"), 400, "request.host"},
      {"the same name twice", get("/api/document", "Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n"), 400, "request.host"},
      {"a loopback name as another's prefix", get("/api/document", "Host: localhost.evil.example\r\n"), 403,
       "request.host"},
      {"an address as another's prefix", get("/api/document", "Host: 127.0.0.1.evil.example\r\n"), 403, "request.host"},
      {"two origins",
       post("Origin: http://127.0.0.1\r\nOrigin: http://127.0.0.1\r\nContent-Length: " +
            std::to_string(checkBody.size()) + "\r\n"),
       400, "request.origin"},
      {"its own origin",
       post("Origin: http://127.0.0.1\r\nContent-Length: " + std::to_string(checkBody.size()) + "\r\n"), 200, nullptr},
  };
  expectAnswers(cases);
}

TEST_F(StrictHttpTest, BodyFramingAndLengthHaveOneReadingOnly) {
  const std::string length = "Content-Length: " + std::to_string(checkBody.size()) + "\r\n";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", checkBody.size());
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string oneChunk = std::string(size) + "\r\n" + checkBody + "\r\n0\r\n\r\n";
  const Case cases[] = {
      {"a length", post(length), 200, nullptr},
      {"one chunk", post(chunked, oneChunk), 200, nullptr},
      {"the coding's name in capitals", post("Transfer-Encoding: Chunked\r\n", oneChunk), 200, nullptr},
      {"a chunk with an extension", post(chunked, std::string(size) + ";note=1\r\n" + checkBody + "\r\n0\r\n\r\n"), 200,
       nullptr},
      {"a trailer after the last chunk",
       post(chunked, std::string(size) + "\r\n" + checkBody + "\r\n0\r\nX-Checksum: 1\r\n\r\n"), 200, nullptr},
      // Refused before the body, which never comes.
      {"a length past the limit", post("Content-Length: 65537\r\n", ""), 413, "request.tooLarge"},
      {"a length past any", post("Content-Length: 99999999999999999999999\r\n", ""), 400, "request.framing"},
      {"a length and more", post("Content-Length: 2abc\r\n", ""), 400, "request.framing"},
      {"a signed length", post("Content-Length: +2\r\n", ""), 400, "request.framing"},
      {"a list of lengths", post("Content-Length: 2, 2\r\n", ""), 400, "request.framing"},
      {"two different lengths", post("Content-Length: 2\r\nContent-Length: 3\r\n", ""), 400, "request.framing"},
      {"a length and chunks", post(length + chunked, oneChunk), 400, "request.framing"},
      {"chunks and a length", post(chunked + length, oneChunk), 400, "request.framing"},
      {"a space before the colon", post("Transfer-Encoding : chunked\r\n", oneChunk), 400, "request.refused"},
      {"a coding that is not chunked", post("Transfer-Encoding: gzip\r\n", oneChunk), 400, "request.framing"},
      {"chunked after another coding", post("Transfer-Encoding: gzip, chunked\r\n", oneChunk), 400, "request.framing"},
      {"chunked twice in one header", post("Transfer-Encoding: chunked, chunked\r\n", oneChunk), 400,
       "request.framing"},
      {"chunked in two headers", post(chunked + chunked, oneChunk), 400, "request.framing"},
      {"a size line ended by LF alone", post(chunked, std::string(size) + "\n" + checkBody + "\n0\n\n"), 400,
       "request.framing"},
      {"a chunk ended by LF alone", post(chunked, std::string(size) + "\r\n" + checkBody + "\n0\r\n\r\n"), 400,
       "request.framing"},
      {"a trailer ended by LF alone",
       post(chunked, std::string(size) + "\r\n" + checkBody + "\r\n0\r\nX-Checksum: 1\n\n"), 400, "request.framing"},
      {"a size that is not hexadecimal", post(chunked, "zz\r\n" + checkBody + "\r\n0\r\n\r\n"), 400, "request.framing"},
  };
  expectAnswers(cases);
}

TEST_F(StrictHttpTest, HeadsAreReadAsHttp11WritesThem) {
  const Case cases[] = {
      {"a request line past its cap", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414,
       "request.refused"},
      {"a head past its cap", get("/", "Host: 127.0.0.1\r\nX-Padding: " + std::string(17000, 'a') + "\r\n"), 431,
       "request.refused"},
      {"a space before a header's colon", get("/api/document", "Host : 127.0.0.1\r\n"), 400, "request.refused"},
      {"a header without a colon", get("/api/document", "Host: 127.0.0.1\r\nNoColon\r\n"), 400, "request.refused"},
      {"no version", "GET /api/document\r\nHost: 127.0.0.1\r\n\r\n", 400, "request.refused"},
      {"another protocol", "GET /api/document HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", 400, "request.refused"},
      {"HTTP/1.0 and no name", "GET /api/document HTTP/1.0\r\n\r\n", 403, "request.host"},
      {"HTTP/1.0 with a name", "GET /api/document HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 200, nullptr},
  };
  expectAnswers(cases);
}

TEST_F(StrictHttpTest, MediaTypesAndCodingsAreComparedWithoutRegardToCase) {
  const std::string length = "Content-Length: " + std::to_string(checkBody.size()) + "\r\n";
  const Case cases[] = {
      {"JSON", post("Content-Type: application/json\r\n" + length), 200, nullptr},
      {"JSON in capitals", post("Content-Type: Application/JSON; Charset=UTF-8\r\n" + length), 200, nullptr},
      {"a form", post("Content-Type: multipart/form-data; boundary=x\r\n" + length), 415, "request.contentType"},
      {"a form in capitals", post("Content-Type: Multipart/Form-Data; boundary=x\r\n" + length), 415,
       "request.contentType"},
      {"no coding", post("Content-Encoding: Identity\r\n" + length), 200, nullptr},
      {"a compressed body in capitals", post("Content-Encoding: GZIP\r\n" + length), 415, "request.encoding"},
      {"codings in two headers", post("Content-Encoding: identity\r\nContent-Encoding: br\r\n" + length), 415,
       "request.encoding"},
  };
  expectAnswers(cases);
}

// HEAD is answered as GET without the body; the event stream's head comes
// alone, with no stream behind it.
TEST_F(StrictHttpTest, HeadGetsTheHeadersAndNoBody) {
  struct HeadCase {
    const char* target;
    const char* contentType;
  };
  const HeadCase cases[] = {{"/", "text/html; charset=utf-8"},
                            {"/api/document", "application/json"},
                            {"/api/events", "text/event-stream"},
                            {"/nothing", "application/json"}};
  for (const HeadCase& k : cases) {
    SCOPED_TRACE(k.target);
    RawConnection c(port);
    c.send("HEAD " + std::string(k.target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answer = c.receive(std::chrono::seconds(2));
    EXPECT_TRUE(c.closedByPeer());
    const std::size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << answer;
    EXPECT_NE(answer.find("Content-Type: " + std::string(k.contentType) + "\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.size(), headEnd + 4) << "a body after the head";
  }
}

// A client that asks before sending its body is told to go on only when the
// body would be taken; an over-long one is refused instead, and never told
// to send it.
TEST_F(StrictHttpTest, ExpectContinueIsAnsweredOnlyForABodyThatWouldBeTaken) {
  struct ContinueCase {
    const char* name;
    std::string length;
    const char* first; // the first answer's start
    int final;         // the status once the body is sent, or 0: none is sent
  };
  const ContinueCase cases[] = {
      {"within the limit", std::to_string(checkBody.size()), "HTTP/1.1 100 Continue\r\n\r\n", 200},
      {"past the limit", "1000000", "HTTP/1.1 413 ", 0},
  };
  for (const ContinueCase& k : cases) {
    SCOPED_TRACE(k.name);
    RawConnection c(port);
    c.send(
        "POST /api/check HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nExpect: 100-continue\r\nContent-Length: " +
        k.length + "\r\n\r\n");
    const std::string first = c.receiveUntil(std::chrono::seconds(2), "\r\n\r\n");
    EXPECT_EQ(first.rfind(k.first, 0), 0U) << first;
    if (k.final != 0) {
      c.send(checkBody);
      const std::string rest = first.substr(std::strlen(k.first)) + c.receive(std::chrono::seconds(3));
      EXPECT_EQ(statusOf(rest), k.final) << rest.substr(0, 300);
    } else {
      EXPECT_EQ(first.find("100 Continue"), std::string::npos);
    }
  }
}

} // namespace
