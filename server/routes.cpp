#include "server/routes.hpp"

#include "server/page.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/preview/preview.hpp"

#include <boost/beast/http/status.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <type_traits>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace server {

namespace {

namespace http = boost::beast::http;
using Json = nlohmann::ordered_json;

// The page may fetch from its own server and nothing else.
constexpr const char* pagePolicy = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                   "img-src data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                                   "frame-ancestors 'none'";
// No answer is shown inside another site's page, where it could be dressed
// up to take a user's clicks: said both ways, for browsers that know only
// the older header.
constexpr const char* framedBy = "frame-ancestors 'none'";
constexpr const char* noFraming = "X-Frame-Options: DENY\r\n";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, its escapes decoded; an escape that is not
// one stays as it was written.
std::string decodedPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
      path += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
      i += 2;
    } else {
      path += target[i];
    }
  }
  return path;
}

Answer json(int status, std::string body) { return Answer{.status = status, .body = std::move(body)}; }

} // namespace

std::string answerHead(const Answer& answer, bool keepAlive) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  head += view(http::obsolete_reason(static_cast<http::status>(answer.status)));
  head += "\r\nContent-Type: " + answer.contentType;
  head += "\r\nContent-Length: " + std::to_string(answer.body.size());
  head += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  if (!answer.allow.empty()) head += "Allow: " + answer.allow + "\r\n";
  head += std::string("Content-Security-Policy: ") + (answer.pagePolicy ? pagePolicy : framedBy) + "\r\n";
  head += noFraming;
  if (answer.retryAfter) head += "Retry-After: 1\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return head;
}

std::string eventStreamHead() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\n" +
         std::string("Content-Security-Policy: ") + framedBy + "\r\n" + noFraming + "Connection: keep-alive\r\n\r\n";
}

Routes::Routes(PreviewHandlers handlers, std::string source, std::string text)
    : handlers_(std::move(handlers)), source_(std::move(source)), text_(std::move(text)) {}

Route Routes::route(http::verb method, std::string_view target) const {
  const std::string path = decodedPath(target);
  const bool get = method == http::verb::get || method == http::verb::head;
  if (get && path == "/") {
    return Route{.answer =
                     Answer{.contentType = "text/html; charset=utf-8", .body = previewPage(), .pagePolicy = true}};
  }
  if (get && path == "/api/document") {
    std::lock_guard lock(mutex_);
    return Route{.answer = json(200, documentJsonLocked())};
  }
  if (get && path == "/api/events") return Route{.kind = Route::Kind::events};
  if (get && path == "/api/options") return Route{.answer = json(200, handlers_.options)};
  if (path == "/api/compare" && !handlers_.compare)
    return Route{.answer =
                     refusal(Refusal{404, simulator::code("request.notFound"), "this server compares no pictures"})};
  if (path == "/api/save" && !handlers_.save) {
    return Route{.answer = refusal(Refusal{404, simulator::code("request.notFound"),
                                           "this preview serves no file, only the bundled example: nothing is saved"})};
  }
  static const std::pair<std::string_view, Work> works[] = {{"/api/render", Work::render},
                                                            {"/api/check", Work::check},
                                                            {"/api/compare", Work::compare},
                                                            {"/api/save", Work::save}};
  const auto found = std::find_if(std::begin(works), std::end(works), [&](const auto& w) { return w.first == path; });
  if (found != std::end(works)) {
    if (method == http::verb::post)
      return Route{.kind = Route::Kind::work, .work = found->second, .upload = found->second == Work::compare};
    Answer refused =
        refusal(Refusal{405, simulator::code("request.method"), "this address takes a POST with a JSON body"});
    refused.allow = "POST";
    return Route{.answer = std::move(refused)};
  }
  // Whatever else is asked for is refused: no path names a file.
  return Route{.answer = refusal(Refusal{404, simulator::code("request.notFound"), "nothing is served at " + path})};
}

Answer Routes::perform(Work work, std::string_view body) {
  try {
    if (work == Work::save) return save(body);
    simulator::PreviewAnswer answer = work == Work::render  ? handlers_.render(body)
                                      : work == Work::check ? handlers_.check(body)
                                                            : handlers_.compare(body);
    const int status = statusOf(answer.outcome);
    return Answer{.status = status,
                  .contentType = std::move(answer.contentType),
                  .body = std::move(answer.body),
                  .retryAfter = status == 503};
  } catch (const std::exception& e) {
    return json(500, handlers_.refusal(simulator::code("server.failed").id(),
                                       std::string("the request could not be answered: ") + e.what()));
  } catch (...) {
    return json(500,
                handlers_.refusal(simulator::code("server.failed").id(), "the request could not be answered: unknown"));
  }
}

// {"text", "version"}: the editor's text, and the version of the document
// it was made from. Refused when the file changed since, so that a save
// never replaces what someone else saved unseen.
Answer Routes::save(std::string_view body) {
  Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return refusal(
        Refusal{400, simulator::code("request.invalidJSON"), "a save is a JSON object: {\"text\", \"version\"}"});
  for (const auto& [key, value] : request.items()) {
    if (key != "text" && key != "version")
      return refusal(Refusal{400, simulator::code("request.unknownKey"),
                             "a save has no key \"" + key + "\"; it takes text and version"});
  }
  if (!request.contains("text") || !request.at("text").is_string())
    return refusal(
        Refusal{400, simulator::code("request.typeMismatch"), "text must be the document to save, as a string"});
  if (!request.contains("version") || !request.at("version").is_number_unsigned())
    return refusal(Refusal{400, simulator::code("request.typeMismatch"),
                           "version must be the document's version the text was made from"});
  const std::string text = request.at("text").get<std::string>();
  const std::uint64_t from = request.at("version").get<std::uint64_t>();
  std::unique_lock lock(saving_);
  const std::uint64_t now = version();
  if (from != now) {
    Answer answer =
        json(409, handlers_.refusal(simulator::code("save.conflict").id(),
                                    "the file changed since version " + std::to_string(from) + " (it is at version " +
                                        std::to_string(now) + " now): nothing was saved"));
    return answer;
  }
  const SaveOutcome outcome = handlers_.save(text);
  if (outcome.status != 200) return json(outcome.status, handlers_.refusal(outcome.code.id(), outcome.message));
  if (publish(text) && saved_) saved_();
  return json(200, Json{{"saved", source_}, {"version", version()}, {"bytes", text.size()}}.dump());
}

Answer Routes::refusal(const Refusal& refusal) const {
  Answer answer = json(refusal.status, handlers_.refusal(refusal.code.id(), refusal.message));
  answer.allow = refusal.allow;
  return answer;
}

void Routes::rest() const {
  if (handlers_.idle) handlers_.idle();
}

Answer Routes::busy(const std::string& message) const {
  Answer answer = json(503, handlers_.refusal(simulator::code("server.busy").id(), message));
  answer.retryAfter = true;
  return answer;
}

bool Routes::publish(std::string text, Json facts) {
  std::lock_guard lock(mutex_);
  if (text == text_ && facts == facts_) return false;
  text_ = std::move(text);
  facts_ = std::move(facts);
  ++version_;
  return true;
}

std::uint64_t Routes::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

std::pair<std::uint64_t, std::string> Routes::documentEvent() const {
  std::lock_guard lock(mutex_);
  return {version_, "event: document\nid: " + std::to_string(version_) + "\ndata: " + documentJsonLocked() + "\n\n"};
}

std::string Routes::documentJsonLocked() const {
  Json document{{"source", source_}, {"text", text_}, {"version", version_}};
  if (handlers_.textProblem) {
    if (std::string problem = handlers_.textProblem(text_); !problem.empty()) document["problem"] = std::move(problem);
  }
  document.update(handlers_.facts);
  if (facts_.is_object()) document.update(facts_);
  // A file name or text with bytes that are not UTF-8 is still sent, with
  // each such byte as U+FFFD; the page is told separately (problem).
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace server
