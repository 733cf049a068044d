#pragma once

// A preview server for the tests: listening on 127.0.0.1, running on a
// thread of the test's, stopped and joined whatever the test found; and
// answers the test holds back until it lets them go, so that workers can be
// kept busy on purpose.
#include "server/preview_server.hpp"
#include "simulator/preview/preview.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace testing_support {

class RunningServer {
public:
  RunningServer(server::PreviewHandlers handlers, std::string text, server::Limits limits = {})
      : server_(server::makePreviewServer(std::move(handlers), "test.json", std::move(text), limits)) {
    // A client that hangs up mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    port_ = server_->bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningServer() { stop(); }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  // How long run() took to return once stopped.
  std::chrono::steady_clock::duration stop() {
    const auto start = std::chrono::steady_clock::now();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    return std::chrono::steady_clock::now() - start;
  }
  server::PreviewServer& operator*() { return *server_; }
  server::PreviewServer* operator->() { return server_.get(); }
  int port() const { return port_; }

private:
  std::unique_ptr<server::PreviewServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Renders that wait until the test opens the gate; checks and refusals
// answer at once.
class Gate {
public:
  server::PreviewHandlers handlers() {
    return server::PreviewHandlers{
        .render =
            [this](std::string_view) {
              std::unique_lock lock(mutex_);
              ++arrived_;
              changed_.notify_all();
              changed_.wait(lock, [&] { return open_; });
              return simulator::PreviewAnswer{.body = "{}"};
            },
        .check = [](std::string_view) { return simulator::PreviewAnswer{.body = "{}"}; },
        .compare = [](std::string_view) { return simulator::PreviewAnswer{.body = "{}"}; },
        .refusal = [](std::string_view code,
                      std::string) { return R"({"diagnostics": [{"code": ")" + std::string(code) + R"("}]})"; },
        .textProblem = [](const std::string&) { return std::string(); },
        .idle = {},
        .facts = nlohmann::ordered_json::object(),
    };
  }
  // Whether `count` renders have begun within `wait`.
  bool arrived(int count, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return arrived_ >= count; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  ~Gate() { open(); }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

} // namespace testing_support
