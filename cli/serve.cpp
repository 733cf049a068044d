// `serve`: the live preview. A local web server whose page shows every
// presentation at any instant, re-rendered as the document is edited; the
// file given is watched, and every open page follows it.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/options.hpp"
#include "cli/output_files.hpp"
#include "cli/preview_server.hpp"
#include "cli/stop_signals.hpp"
#include "cli/terminal.hpp"
#include "platform/host/widget_bundle.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/toolkit/color.hpp"
#include "platform/toolkit/drawing.hpp"
#include "platform/toolkit/text_measurer.hpp"
#include "server/preview_server.hpp"
#include "simulator/findings/codes.hpp"
#include "simulator/rules.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace cli {

namespace {

namespace ui = platform::toolkit;

constexpr std::size_t keptWhileServing = std::size_t{24} << 20;
// Under a memory limit (ulimit -v), the room left for whatever else grows as
// it serves: its caches of fonts, laid-out documents and drawn pictures.
constexpr std::size_t growthUnderLimit = std::size_t{32} << 20;
// Less than this to draw with, and the bundled example at scale 1 could
// not be drawn on the largest device.
constexpr std::size_t leastDrawingMemory = std::size_t{48} << 20;

// What the preview draws with at once: the rulebook's figure, or what a
// memory limit leaves of it beside what the process holds already and what
// its threads, connections and caches may take. A limit that leaves too
// little is said at once (71), before the server says it is serving.
std::size_t drawingMemory() {
  // Every thread shares one allocator arena: an arena per drawing thread
  // keeps what each drew with after it is done, and each more reserves 64 MB
  // of address space a memory limit would rather give to drawing. One
  // arena draws as many frames a second as four (docs/performance.md).
  ::mallopt(M_ARENA_MAX, 1);
  const std::optional<std::size_t> limit = addressSpaceLimit();
  if (!limit) {
    // Enough kept for a page's pictures and a phone's sheet at scale 3; the
    // rest of what `render` keeps for a long run of pictures would be held
    // beside what the clients draw.
    ui::keepPixelsForLater(keptWhileServing);
    return simulator::rules::previewDrawingMemory;
  }
  // Pixels kept for the next picture would be room a request could not
  // borrow: each picture maps its own, a little slower.
  ui::keepPixelsForLater(0);
  // What the process has mapped now, besides what its threads, connections
  // and caches may take.
  const std::optional<std::string> held = ownStatusField("VmSize");
  const std::size_t taken = (held ? std::stoull(*held) * 1024 : drawingAddressSpace) +
                            server::addressSpace(server::Limits{}) + growthUnderLimit;
  const std::size_t left = *limit > taken ? *limit - taken : 0;
  if (left < leastDrawingMemory) {
    throw Failure(exitOSError, "the memory limit (ulimit -v) allows " + megabytes(*limit) +
                                   " of address space, which leaves the preview " + megabytes(left) +
                                   " to draw with; it needs at least " + megabytes(leastDrawingMemory) +
                                   " more than it holds; raise the limit");
  }
  return std::min(left, simulator::rules::previewDrawingMemory);
}

// Often enough that an open page follows a save within a second.
constexpr auto watchInterval = std::chrono::milliseconds(250);

// Starts the desktop's browser on the page; a machine without one only warns.
void openInBrowser(const std::string& url, std::ostream& err) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    err << "warning: cannot start xdg-open; open " << url << " yourself\n";
    return;
  }
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

std::unique_ptr<server::PreviewServer> openPreviewServer(server::PreviewHandlers handlers, std::string source,
                                                         std::string text) {
  const auto entry = reinterpret_cast<MakePreviewServerEntry>(serverModuleEntry(makePreviewServerEntryName));
  return std::unique_ptr<server::PreviewServer>(entry(&handlers, &source, &text));
}

class ServeCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription serve{"serve", "a live preview in the browser: edit the document, scrub the clock"};
    serve.positional(
        "STATE", path_,
        "content state, push payload or scenario (JSON file, watched for changes; none for the bundled example)");
    serve.option("--port", port_, "the port to listen on; 0 picks a free one")
        .valueShownAs("N")
        .between(0, 65535)
        .showDefault();
    serve.option("--host", host_, "the address to listen on").valueShownAs("ADDR").showDefault();
    serve.flag("--open", open_, "open the page in the desktop's browser");
    serve
        .option("--compare", compare_,
                "a folder of golden pictures, as render writes them (lock-screen.png, …): the page lays each over "
                "the picture of its name and says where they differ")
        .valueShownAs("DIR");
    addFontDirOption(serve, fontDirs_);
    serve.footer = "Example:\n  offer-activity serve examples/scenario-ends-cleanly.json --port 0";
    return serve;
  }

  int run(const Environment& env) override {
    if (path_ == "-") throw Failure(exitUsage, "serve watches a file; standard input cannot be watched");
    if (env.widgets.empty()) throw Failure(exitSoftware, "the bundle has no widget");
    const platform::host::AnyWidget& widget = env.widgets.front();

    std::string source = "bundled example";
    std::string text;
    if (path_.empty()) {
      if (!widget.preview) throw Failure(exitUsage, "no STATE given, and the widget has no example to show");
      text = platform::system::jsonText(widget.preview(env.today), 2);
    } else {
      text = readDocument(env);
      watchFrom(env);
    }

    PreviewServing offered;
    if (!path_.empty()) offered.save = [this, &env](const std::string& text) { return save(env, text); };
    if (!compare_.empty()) {
      std::error_code ec;
      if (!std::filesystem::is_directory(compare_, ec))
        throw Failure(exitNoInput, "--compare: " + quotedName(compare_) + " is not a folder");
      offered.golden = [dir = std::filesystem::path(compare_)](const std::string& name) { return golden(dir, name); };
      offered.goldenFolder = shownName(compare_);
    }

    // Drawing, and the server's threads and connections at their caps.
    const std::shared_ptr<const ui::TextMeasurer> measurer =
        textMeasurer("the preview", drawingAddressSpace + server::addressSpace(server::Limits{}), fontDirs_);
    printFonts(measurer.get(), env.io.err);
    const std::size_t drawing = drawingMemory();
    const std::unique_ptr<server::PreviewServer> serving =
        openPreviewServer(previewHandlers({.widget = &widget,
                                           .measurer = measurer.get(),
                                           .today = env.today,
                                           .watchMeasurer = watchTextMeasurer(fontDirs_).get()},
                                          drawing, std::move(offered)),
                          path_.empty() ? source : path_, text);
    server::PreviewServer& preview = *serving;

    const StopSignals stopSignals; // before any thread is started
    int port = 0;
    try {
      port = preview.bind(host_, port_);
    } catch (const server::StartError& error) {
      throw listenFailure(error);
    }
    const std::string url = "http://" + (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" +
                            std::to_string(port) + "/";
    if (!preview.loopback()) {
      env.io.err << "warning: listening on " << host_
                 << ", which is not this machine's loopback: anyone who can reach it "
                 << "can read " << (path_.empty() ? source : path_) << " and make the preview render\n";
    }
    // Said only now: the server is listening and its threads are ready.
    env.io.out << "serving " << (path_.empty() ? source : shownName(path_)) << " at " << url << '\n'
               << "press Ctrl-C to stop" << std::endl;
    if (drawing < simulator::rules::previewDrawingMemory) {
      env.io.err << "note: the memory limit (ulimit -v) leaves the preview " << (drawing >> 20)
                 << " MB to draw with at once; a request that needs more is refused (413), and one that does not "
                    "fit beside those drawing is asked to try again (503)\n";
    }
    if (open_) openInBrowser(url, env.io.err);

    std::atomic<bool> done{false};
    std::thread waiter = stopSignals.waiter(done, [&] { preview.stop(); });
    std::mutex watchMutex;
    std::condition_variable watchWake;
    std::thread watcher;
    if (!path_.empty()) {
      watcher = std::thread([&] {
        std::string lastProblem;
        std::unique_lock lock(watchMutex);
        while (!watchWake.wait_for(lock, watchInterval, [&] { return done.load(); })) {
          // The file is read whole each time and compared: an editor that
          // saves by renaming, or within the same second, is followed too.
          try {
            const std::uint64_t before = preview.version();
            preview.publish(readWatched());
            if (preview.version() != before) {
              const std::lock_guard said(printing_);
              env.io.err << "reloaded " << shownName(path_) << std::endl;
            }
            lastProblem.clear();
          } catch (const Failure& failure) {
            // Midway through a save, or gone for now: the next look may find
            // it. Said once, not four times a second.
            if (lastProblem != failure.what()) {
              lastProblem = failure.what();
              const std::lock_guard said(printing_);
              env.io.err << "warning: " << lastProblem << "; the page keeps the last document" << std::endl;
            }
          }
        }
      });
    }

    std::optional<server::StartError> failed;
    try {
      preview.run();
    } catch (const server::StartError& error) {
      failed = error;
    }
    {
      std::lock_guard lock(watchMutex);
      done = true;
    }
    watchWake.notify_all();
    waiter.join();
    if (watcher.joinable()) watcher.join();
    if (failed) throw listenFailure(*failed);
    env.io.out << "stopped" << std::endl;
    return exitOK;
  }

private:
  // The page's Save, on one of the server's workers: the served file is
  // replaced whole, or not at all, and only while it is what serve follows
  // (a regular file, not a link, owned as it was).
  server::SaveOutcome save(const Environment& env, const std::string& text) const {
    if (text.size() > simulator::rules::servedFileLimit) {
      return {413, simulator::code("request.tooLarge"),
              "the document is " + std::to_string(text.size()) + " bytes, over the " +
                  std::to_string(simulator::rules::servedFileLimit / 1024) +
                  " KB the preview serves; nothing was saved"};
    }
    struct stat info {};
    if (::lstat(watched_.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode))
        return {409, simulator::code("save.failed"),
                quotedName(path_) + " has become a symbolic link, which is not written through"};
      if (!S_ISREG(info.st_mode))
        return {409, simulator::code("save.failed"),
                quotedName(path_) + " is no longer a regular file; nothing was saved"};
      if (info.st_uid != owner_ && info.st_uid != ::geteuid()) {
        return {409, simulator::code("save.failed"),
                quotedName(path_) + " is now owned by another user (uid " + std::to_string(info.st_uid) +
                    "); nothing was saved"};
      }
    }
    try {
      replaceFile(watched_, text);
    } catch (const Failure& failure) {
      return {500, simulator::code("save.failed"), std::string(failure.what()) + "; the page keeps the text"};
    }
    const std::lock_guard said(printing_);
    env.io.err << "saved " << shownName(path_) << " from the page" << std::endl;
    return {};
  }

  // A golden picture by one of the names render writes, from the folder
  // given; none when it holds no such file.
  static std::optional<std::string> golden(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    const std::filesystem::path file = dir / name;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    try {
      return readRegularFile(file.string(), simulator::rules::previewUploadLimit);
    } catch (const Failure&) {
      return std::nullopt;
    }
  }

  std::string withinLimit(std::string bytes) const {
    // The page sends the document back inside a request (rule tool.servedFileLimit).
    if (bytes.size() > simulator::rules::servedFileLimit) {
      throw Failure(exitDataError, quotedName(path_) + " is over " +
                                       std::to_string(simulator::rules::servedFileLimit / 1024) +
                                       " KB, more than the preview takes");
    }
    return bytes;
  }

  std::string readDocument(const Environment&) const {
    return withinLimit(readRegularFile(path_, simulator::rules::servedFileLimit));
  }

  // The file is found once, as named (a link the user gave is theirs to
  // give); from then on it is read only as that very path, never through a
  // link, and only while its owner is the one it had or the serving user.
  // Whoever can write to its folder could otherwise swap it for a link to
  // any file the serving user may read, and the page would show it.
  void watchFrom(const Environment& env) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path_, ec);
    watched_ = ec ? path_ : resolved.string();
    struct stat file {};
    owner_ = ::stat(watched_.c_str(), &file) == 0 ? file.st_uid : ::geteuid();
    const std::filesystem::path folder = std::filesystem::path(watched_).parent_path();
    struct stat dir {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) == 0 && (dir.st_mode & S_IWOTH)) {
      env.io.err << "warning: the folder of " << quotedName(path_)
                 << " is writable by other users; a file put in its place is shown only while it is not a link "
                    "and is owned by its owner or you\n";
    }
  }

  std::string readWatched() const {
    // Opened without waiting (a FIFO put in its place has no writer) and
    // without following a link.
    const int fd = ::open(watched_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ELOOP)
        throw Failure(exitNoInput, quotedName(path_) + " has become a symbolic link, which is not followed");
      throw Failure(exitNoInput, "cannot read " + quotedName(path_) + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      throw Failure(exitNoInput, quotedName(path_) + " is no longer a regular file");
    }
    if (info.st_uid != owner_ && info.st_uid != ::geteuid()) {
      ::close(fd);
      throw Failure(exitNoInput, quotedName(path_) + " is now owned by another user (uid " +
                                     std::to_string(info.st_uid) + "), not read");
    }
    return withinLimit(readOpened(fd, path_, simulator::rules::servedFileLimit));
  }

  std::string path_;
  std::string watched_;
  uid_t owner_ = 0;
  int port_ = 8765;
  std::string host_ = "127.0.0.1";
  bool open_ = false;
  std::string compare_;
  std::vector<std::string> fontDirs_;
  // The watcher and the page's saves both say what they did.
  mutable std::mutex printing_;
};

} // namespace

// The servers' module: installed under the library folder beside the tool's
// own, or next to the tool in a build tree. Looked up from where the running
// binary is, never from the working folder or the environment.
void* serverModuleEntry(const char* name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw Failure(exitSoftware, "cannot find where the tool is installed: " + error.message());
  const std::filesystem::path candidates[] = {
      self.parent_path() / OFFER_PREVIEW_MODULE_DIR / OFFER_PREVIEW_MODULE,
      self.parent_path() / OFFER_PREVIEW_MODULE,
  };
  std::string tried;
  for (const std::filesystem::path& candidate : candidates) {
    if (!std::filesystem::exists(candidate, error)) {
      tried += (tried.empty() ? "" : ", ") + candidate.lexically_normal().string();
      continue;
    }
    // Kept open for the life of the process: its threads and their
    // destructors may still run code from it at exit.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw Failure(exitSoftware, std::string("cannot load the server module: ") + ::dlerror());
    void* entry = ::dlsym(module, name);
    if (entry == nullptr) throw Failure(exitSoftware, candidate.string() + " is not the servers' module");
    return entry;
  }
  throw Failure(exitSoftware, "the servers' module is not installed; looked for " + tried);
}

std::unique_ptr<Command> makeServeCommand() { return std::make_unique<ServeCommand>(); }

} // namespace cli
