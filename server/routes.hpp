#pragma once

#include "server/preview_server.hpp"
#include "server/request_policy.hpp"

#include <boost/beast/http/verb.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

// What each address answers (docs/preview-api.md): the page, the document,
// its event stream, and the frames and findings the simulator draws. Answers
// are values here; the connection carries them.
namespace server {

// An answer as it goes out, less the framing the connection adds.
struct Answer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body = {};
  std::string allow = {};  // sent as Allow with a 405
  bool pagePolicy = false; // the page's Content-Security-Policy goes with it
  bool retryAfter = false; // a 503: worth asking again in a moment
  bool close = false;      // nothing more is read from the connection
};

// The bytes of an answer's head; a HEAD request gets these alone.
std::string answerHead(const Answer& answer, bool keepAlive);
// The head of an event stream, whose events follow as they happen.
std::string eventStreamHead();

enum class Work { render, check, compare, save };

// Where a request goes once its head passed the checks.
struct Route {
  enum class Kind { answer, work, events };
  Kind kind = Kind::answer;
  Answer answer = {};       // answered at once, without reading a body
  Work work = Work::render; // the body is read, then worked on by a worker
  // The body may be as large as an upload (a comparison's picture), not
  // only a request's.
  bool upload = false;
};

class Routes {
public:
  Routes(PreviewHandlers handlers, std::string source, std::string text);

  // `target` as the request line has it; the path is matched once its
  // escapes are decoded and without its query. No path names a file.
  Route route(boost::beast::http::verb method, std::string_view target) const;
  // On a worker: the simulator's answer for a request's body. A fault of the
  // tool is a 500, never a lost connection.
  Answer perform(Work work, std::string_view body);
  Answer refusal(const Refusal& refusal) const;
  // Nothing has been drawn for a while.
  void rest() const;
  // 503: the server has no room for the request, or is stopping.
  Answer busy(const std::string& message) const;

  // False when the text and its facts are what is served already.
  bool publish(std::string text, nlohmann::ordered_json facts = nullptr);
  // Called when the page's Save changed the document, so that every open
  // page hears of it at once.
  void onSaved(std::function<void()> saved) { saved_ = std::move(saved); }
  std::uint64_t version() const;
  // The document as an event, with its version, as each open page gets it.
  std::pair<std::uint64_t, std::string> documentEvent() const;

private:
  std::string documentJsonLocked() const;
  Answer save(std::string_view body);

  PreviewHandlers handlers_;
  std::string source_;
  mutable std::mutex mutex_;
  std::string text_;
  nlohmann::ordered_json facts_; // published with the text
  std::uint64_t version_ = 1;
  std::function<void()> saved_;
  // One save at a time: each is measured against the version it was made from.
  std::mutex saving_;
};

} // namespace server
