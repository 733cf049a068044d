// The serve command's refusals, each before it starts serving: what it will
// not watch, what it cannot read, and an address it cannot listen on; and
// the command itself, stopped by SIGTERM while clients keep it busy.
#include "cli/command.hpp"
#include "cli/preview_server.hpp"
#include "cli_test_support.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "http_client.hpp"
#include "platform/toolkit/drawing.hpp"
#include "server/preview_server.hpp"
#include "simulator/rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ratio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ServeCommand : public testing_support::ScratchDirTest {};

TEST_F(ServeCommand, RefusesWhatItCannotServeBeforeListening) {
  // A port held by another server: the command must fail on it, not wait.
  const auto widgets = offer::OfferActivityBundle{}.body();
  const auto measurer = platform::toolkit::makeSystemTextMeasurer();
  const auto holder =
      server::makePreviewServer(cli::previewHandlers({&widgets.front(), measurer.get(), {}}), "held", "{}");
  const int taken = holder->bind("127.0.0.1", 0);

  const std::string big = file("big.json", "{\"perWeekText\": \"" + std::string(40 * 1024, 'x') + "\"}");
  const std::string fifo = (dir / "pipe.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"serve", "-"}, cli::exitUsage, "standard input cannot be watched"},
      {{"serve", (dir / "missing.json").string()}, cli::exitNoInput, "cannot read"},
      {{"serve", dir.string()}, cli::exitNoInput, "it is a directory"},
      // Opened without waiting for a writer that may never come.
      {{"serve", fifo}, cli::exitNoInput, "it is a FIFO"},
      {{"serve", "/dev/zero"}, cli::exitNoInput, "it is a device"},
      {{"serve", big}, cli::exitDataError, "more than the preview takes"},
      {{"serve", "--port", std::to_string(taken)},
       cli::exitUnavailable,
       "cannot listen on 127.0.0.1:" + std::to_string(taken) +
           ": the port is in use by another program; choose another with --port N, or --port 0 for any free one"},
      {{"serve", "--port", "70000"}, cli::exitUsage, "--port"},
      {{"serve", "--compare", (dir / "no-goldens").string()}, cli::exitNoInput, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const testing_support::CliRun r = testing_support::runCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
}

// The tool as a process of its own, ended by its id whatever the test finds.
class ServeProcess {
public:
  // What it says on its standard error goes to `errors` when one is named.
  // Under `ulimit -v addressSpaceKiB` when that is given.
  explicit ServeProcess(const std::string& document, const std::string& errors = "", long addressSpaceKiB = 0) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!errors.empty())
      ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The shell sets the limit and becomes the tool, keeping its id.
    const std::string limit = "ulimit -v " + std::to_string(addressSpaceKiB) + " && exec \"$0\" \"$@\"";
    const char* direct[] = {OFFER_BINARY, "serve", document.c_str(), "--port", "0", nullptr};
    const char* limited[] = {"/bin/sh",        "-c",     limit.c_str(), OFFER_BINARY, "serve",
                             document.c_str(), "--port", "0",           nullptr};
    const char* const* argv = addressSpaceKiB > 0 ? limited : direct;
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~ServeProcess() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // The port from the line it prints once it serves, or 0.
  int port() {
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(out_, &c, 1) == 1)
      line += c;
    std::smatch match;
    return std::regex_search(line, match, std::regex("http://127\\.0\\.0\\.1:(\\d+)/")) ? std::stoi(match[1]) : 0;
  }
  void signal(int number) { ::kill(pid_, number); }
  pid_t pid() const { return pid_; }
  // Its exit status, or -1 when it has not ended within `wait`.
  int wait(std::chrono::milliseconds wait) {
    for (const auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
};

TEST_F(ServeCommand, StopsWithinTwoSecondsOfSigtermWhileClientsKeepItBusy) {
  std::ifstream example(std::string(OFFER_EXAMPLES_DIR) + "/scenario-ends-cleanly.json");
  const std::string scenario((std::istreambuf_iterator<char>(example)), {});
  ServeProcess serve(file("scenario.json", scenario));
  const int port = serve.port();
  ASSERT_GT(port, 0);
  // Eight clients asking for frames, more than the machine draws at once,
  // each until its connection is refused or closed.
  std::atomic<int> answered{0}, busy{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      testing_support::HttpClient client(port, std::chrono::seconds(5));
      for (int i = 0; i < 400; ++i) {
        const std::string body = R"({"document": )" + nlohmann::json(scenario).dump() + R"(, "at": )" +
                                 std::to_string(819126000 + 7 * (t * 400 + i)) + "}";
        const auto res = client.post("/api/render", body, "application/json");
        if (!res) return;
        ++(res->status == 503 ? busy : answered);
      }
    });
  }
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       answered < 8 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(answered, 8) << "the server drew no frames";
  const auto start = std::chrono::steady_clock::now();
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(std::chrono::seconds(5)), cli::exitOK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  for (std::thread& c : clients)
    c.join();
}

// What the preview holds grows with its drawing threads (each keeps a frame
// and caches of its own), so their number is the configured one on any
// machine, and nothing else starts a thread per core.
TEST_F(ServeCommand, DrawsOnTheConfiguredNumberOfThreadsHoweverManyCoresTheMachineHas) {
  ServeProcess serve(file("state.json", testing_support::exampleText("offer-state.json")));
  ASSERT_GT(serve.port(), 0);
  std::map<std::string, int> named;
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(serve.pid()) + "/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    ++named[name];
    ++threads;
  }
  const int drawing = static_cast<int>(
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, simulator::rules::previewWorkers));
  EXPECT_EQ(named["preview-draw"], drawing);
  // The I/O thread, the event streams', the signals' waiter, the file's watcher and the main one.
  EXPECT_LE(threads, drawing + 5);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(std::chrono::seconds(5)), cli::exitOK);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Under a memory limit the preview accepts, four clients asking for every
// kind of picture get each an answer, a refusal with the figure (413), or
// "try again" (503): nothing fails, nothing crashes.
TEST_F(ServeCommand, UnderAMemoryLimitFourClientsAreAnsweredOrToldToWaitNeverFailed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot run under ulimit -v";
#endif
  const std::string scenario = testing_support::exampleText("scenario-ends-cleanly.json");
  const std::string errors = file("errors.txt", "");
  ServeProcess serve(file("scenario.json", scenario), errors, 300000);
  const int port = serve.port();
  ASSERT_GT(port, 0) << readAll(errors);
  using Json = nlohmann::json;
  // Pictures every device shows at the scenario's start, in every form.
  const std::vector<Json> requests = [&] {
    std::vector<Json> out;
    for (const char* device : {"iphone-se", "iphone-16-pro-max", "ipad-13"}) {
      const bool ipad = std::string(device) == "ipad-13";
      for (const char* presentation : {"overview", "lock-screen", "standby-night"}) {
        if (ipad && std::string(presentation) == "standby-night") continue;
        for (int scale : {1, 2, 3})
          out.push_back({{"format", "png"}, {"scale", scale}, {"presentation", presentation}, {"device", device}});
        out.push_back({{"format", "svg"}, {"presentation", presentation}, {"device", device}});
      }
      out.push_back({{"format", "json"}, {"context", true}, {"layers", true}, {"device", device}});
      out.push_back({{"format", "json"}, {"context", true}, {"layoutDirection", "rtl"}, {"device", device}});
    }
    for (Json& r : out) {
      r["document"] = scenario;
      r["surfaces"] = "all";
    }
    return out;
  }();
  std::mutex mutex;
  std::map<int, int> statuses;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  std::vector<std::thread> clients;
  for (std::size_t t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      testing_support::HttpClient client(port, std::chrono::seconds(10));
      for (std::size_t i = t; std::chrono::steady_clock::now() < until; i += 4) {
        const auto res = client.post("/api/render", requests[i % requests.size()].dump(), "application/json");
        const std::lock_guard lock(mutex);
        ++statuses[res ? res->status : 0];
        if (!res) return;
        if (res->status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  for (std::thread& c : clients)
    c.join();
  std::string seen;
  for (const auto& [status, count] : statuses)
    seen += std::to_string(status) + " × " + std::to_string(count) + "; ";
  for (const auto& [status, count] : statuses)
    EXPECT_TRUE(status == 200 || status == 413 || status == 503) << seen;
  EXPECT_GT(statuses[200], 0) << seen;
  EXPECT_EQ(serve.wait(std::chrono::milliseconds(0)), -1) << "the server ended: " << readAll(errors);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait(std::chrono::seconds(5)), cli::exitOK);
  EXPECT_THAT(readAll(errors), HasSubstr("to draw with at once"));
}

TEST_F(ServeCommand, AServedFileSwappedForSomethingElseIsNotReadAndThePageKeepsTheLastDocument) {
  const std::string document = testing_support::exampleText("offer-state.json");
  const std::string secret = file("secret.txt", "TOP-SECRET");
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> swap;
    const char* said;
  };
  const Case cases[] = {
      {"a link to another file",
       [&](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::filesystem::create_symlink(secret, p);
       },
       "has become a symbolic link, which is not followed"},
      {"a FIFO",
       [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         ::mkfifo(p.c_str(), 0600);
       },
       "is no longer a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path served = file(std::string("served-") + std::to_string(&c - cases) + ".json", document);
    const std::string errors = (dir / "errors.txt").string();
    ServeProcess serve(served.string(), errors);
    const int port = serve.port();
    ASSERT_GT(port, 0);
    c.swap(served);
    // Several of the watcher's looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    testing_support::HttpClient client(port, std::chrono::seconds(5));
    const auto answer = client.get("/api/document");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_THAT(answer->body, Not(HasSubstr("TOP-SECRET")));
    EXPECT_THAT(answer->body, HasSubstr("perWeekText"));
    std::ifstream said(errors);
    EXPECT_THAT(std::string(std::istreambuf_iterator<char>(said), {}), HasSubstr(c.said));
    // Nor is it written: the page's Save replaces nothing that is not the file it served.
    const auto version = nlohmann::json::parse(answer->body).at("version").get<int>();
    const auto saved =
        client.post("/api/save", nlohmann::json{{"text", "{\"overwritten\": true}"}, {"version", version}}.dump(),
                    "application/json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 409) << saved->body;
    EXPECT_THAT(saved->body, HasSubstr("save.failed"));
    std::ifstream kept(secret);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "TOP-SECRET");
    EXPECT_TRUE(std::filesystem::is_symlink(served) || std::filesystem::is_fifo(served));
  }
}

} // namespace
