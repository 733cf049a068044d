#include "cli/preview_server.hpp"

#include "cli/command.hpp"
#include "cli/serve_page.hpp"

#include <httplib.h>

#include <atomic>
#include <sys/socket.h>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// Every open page holds one thread for its event stream and a browser opens
// a few more connections besides; scrubbing clients each hold one too.
constexpr std::size_t workerThreads = 32;
// How often a waiting event stream looks up: ends it soon after stop(), and a
// comment now and then finds readers that went away.
constexpr auto streamPoll = std::chrono::milliseconds(500);
constexpr auto streamKeepAlive = std::chrono::seconds(15);

// The page may fetch from its own server and nothing else.
constexpr const char* pagePolicy = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                   "img-src data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'";

void reply(httplib::Response& res, const simulator::PreviewReply& r) {
  res.status = r.status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(r.body, r.contentType);
}

class HttpPreviewServer final : public PreviewServer {
public:
  HttpPreviewServer(PreviewHandlers handlers, std::string source, std::string text)
      : handlers(std::move(handlers)), source(std::move(source)), text(std::move(text)) {
    routes();
  }
  ~HttpPreviewServer() override { stop(); }

  int bind(const std::string& host, int port) override {
    loopbackOnly = host == "127.0.0.1" || host == "localhost" || host == "::1";
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) throw Failure(exitUnavailable, "cannot listen on " + host + ":" + std::to_string(port));
    return bound;
  }

  void run() override { server.listen_after_bind(); }

  void stop() override {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    server.stop();
  }

  void publish(std::string next) override {
    {
      std::lock_guard lock(mutex);
      if (next == text) return;
      text = std::move(next);
      ++version_;
    }
    changed.notify_all();
  }

  std::uint64_t version() const override {
    std::lock_guard lock(mutex);
    return version_;
  }

private:
  PreviewHandlers handlers;
  std::string source;
  httplib::Server server;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  std::uint64_t version_ = 1;
  bool stopping = false;
  bool loopbackOnly = true;

  std::string documentJson() const {
    std::lock_guard lock(mutex);
    return documentJsonLocked();
  }
  std::string documentJsonLocked() const {
    Json document{{"source", source}, {"text", text}, {"version", version_}};
    document.update(handlers.facts);
    return document.dump();
  }

  void routes() {
    server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    server.set_payload_max_length(simulator::previewBodyLimit);
    // Headers and body go out in separate writes; waiting to coalesce them
    // meets the client's delayed acknowledgement and costs 40 ms a frame.
    server.set_tcp_nodelay(true);
    // The library's default shares the port with any other listener on it
    // (SO_REUSEPORT), so a second preview would split the requests with the
    // first instead of failing. Reuse of a port left in TIME_WAIT is enough.
    server.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);

    // Listening on loopback, the server answers only to loopback names: a page
    // elsewhere that rebinds its own name to 127.0.0.1 gets nothing, the
    // served file included.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!loopbackOnly) return httplib::Server::HandlerResponse::Unhandled;
      const std::string host = req.get_header_value("Host");
      const std::size_t end = host.rfind(':');
      const std::string name = end == std::string::npos || host.find(']', end) != std::string::npos ? host : host.substr(0, end);
      if (name == "127.0.0.1" || name == "localhost" || name == "[::1]") return httplib::Server::HandlerResponse::Unhandled;
      reply(res, handlers.refusal(403, "request.host", "this server answers only to 127.0.0.1 and localhost"));
      return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_header("Content-Security-Policy", pagePolicy);
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(servePage, "text/html; charset=utf-8");
    });
    server.Get("/api/document", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_content(documentJson(), "application/json");
    });
    server.Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) {
      reply(res, handlers.render(req.body));
    });
    server.Post("/api/check", [this](const httplib::Request& req, httplib::Response& res) {
      reply(res, handlers.check(req.body));
    });
    for (const char* path : {"/api/render", "/api/check"}) {
      server.Get(path, [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", "POST");
        reply(res, handlers.refusal(405, "request.method", "this address takes a POST with a JSON body"));
      });
    }
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      auto seen = std::make_shared<std::uint64_t>(0);
      auto quietSince = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
      res.set_chunked_content_provider("text/event-stream", [this, seen, quietSince](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, streamPoll, [&] { return stopping || version_ != *seen; });
        if (stopping) return false;
        std::string message;
        if (version_ != *seen) {
          *seen = version_;
          message = "event: document\nid: " + std::to_string(version_) + "\ndata: " + documentJsonLocked() + "\n\n";
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        if (message.empty() && now - *quietSince >= streamKeepAlive) message = ": still here\n\n";
        if (message.empty()) return sink.is_writable();
        *quietSince = now;
        return sink.write(message.data(), message.size());
      });
    });
    // Whatever else is asked for is refused: no path names a file.
    server.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!res.body.empty()) return;
      simulator::PreviewReply r;
      if (res.status == 413) {
        r = handlers.refusal(413, "request.tooLarge",
                                      "the request is over the limit of " + std::to_string(simulator::previewBodyLimit) +
                                          " bytes");
      } else if (res.status == 404) {
        r = handlers.refusal(404, "request.notFound", "nothing is served at " + req.path);
      } else {
        r = handlers.refusal(res.status, "request.refused", "the request was refused");
      }
      res.set_content(r.body, r.contentType);
    });
    server.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
      std::string what = "unknown";
      try {
        if (error) std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      reply(res, handlers.refusal(500, "server.failed", "the request could not be answered: " + what));
    });
  }
};

} // namespace

std::unique_ptr<PreviewServer> makePreviewServer(PreviewHandlers handlers, std::string source, std::string text) {
  return std::make_unique<HttpPreviewServer>(std::move(handlers), std::move(source), std::move(text));
}

} // namespace cli

// What `serve` looks up in the module: a plain name, and arguments it gives up.
extern "C" [[gnu::visibility("default")]] cli::PreviewServer* offer_activity_make_preview_server(
    cli::PreviewHandlers* handlers, std::string* source, std::string* text) {
  return cli::makePreviewServer(std::move(*handlers), std::move(*source), std::move(*text)).release();
}
