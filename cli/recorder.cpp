#include "cli/recorder.hpp"

#include "cli/command.hpp"
#include "cli/terminal.hpp"
#include "simulator/input/scenario.hpp"
#include "simulator/rules.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace cli {

namespace {

// What is owed to one file when its disk stays full; past it, pushes are left out, and the end says so.
constexpr std::size_t mostOwed = std::size_t{16} << 20;

std::string why(int error) { return std::strerror(error); }

} // namespace

Recorder::Recorder(std::filesystem::path first, std::string systemVersion)
    : first_(std::move(first)), systemVersion_(std::move(systemVersion)) {
  const auto cannot = [&](const std::string& reason) {
    throw Failure(exitIOError, "--record: cannot record to " + shownName(first_.string()) + ": " + reason);
  };
  struct stat st {};
  if (::lstat(first_.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) cannot("it is a symbolic link, which the recording does not follow");
    if (S_ISDIR(st.st_mode)) cannot("it is a folder");
    if (!S_ISREG(st.st_mode)) cannot("it is not a regular file (a FIFO, a device or a socket)");
    if (::access(first_.c_str(), W_OK) != 0) cannot(why(errno));
  } else if (errno != ENOENT) {
    cannot(why(errno));
  }
  const std::filesystem::path dir = first_.has_parent_path() ? first_.parent_path() : std::filesystem::path(".");
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) != 0) cannot("its folder " + shownName(dir.string()) + ": " + why(errno));
  if (!S_ISDIR(folder.st_mode)) cannot(shownName(dir.string()) + " is not a folder");
  if (::access(dir.c_str(), W_OK | X_OK) != 0) cannot("its folder " + shownName(dir.string()) + ": " + why(errno));
}

Recorder::~Recorder() {
  for (auto& [activity, file] : files_) {
    if (file.fd >= 0) ::close(file.fd);
  }
}

std::filesystem::path Recorder::fileOf(std::size_t activity) const {
  if (activity == 0) return first_;
  return first_.parent_path() /
         (first_.stem().string() + "-" + std::to_string(activity + 1) + first_.extension().string());
}

void Recorder::open(std::size_t activity, const std::string& head) {
  File file;
  file.path = fileOf(activity);
  // Never through a link, and never blocked by what is not a file: a FIFO
  // with no reader would hold the session.
  file.fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st {};
  if (file.fd >= 0 && (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(file.fd);
    file.fd = -1;
    errno = EINVAL;
  }
  if (file.fd < 0) {
    refused_.push_back("activity " + std::to_string(activity + 1) + " is not recorded: cannot write " +
                       shownName(file.path.string()) + ": " + why(errno));
    return;
  }
  ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  file.owed = simulator::scenarioHead(systemVersion_, head);
  File& placed = files_.insert_or_assign(activity, std::move(file)).first->second;
  write(placed);
}

bool Recorder::append(std::size_t activity, const std::string& push) {
  const auto it = files_.find(activity);
  if (it == files_.end() || it->second.fd < 0) return true;
  File& file = it->second;
  if (file.full) return true;
  // What timeline reads is what is written: past it, a file no replay takes.
  if (static_cast<std::size_t>(file.end) + file.owed.size() + push.size() + 64 > simulator::rules::scenarioLimit) {
    file.full = true;
    return false;
  }
  if (file.owed.size() > mostOwed) {
    file.lost = true;
    return true;
  }
  file.owed += simulator::scenarioPush(push, file.first);
  file.first = false;
  write(file);
  return true;
}

void Recorder::write(File& file) {
  if (file.owed.empty()) return;
  // What is owed, then the close: the file reads as a whole scenario after
  // each write, and the next overwrites the close.
  const std::string bytes = file.owed + std::string(simulator::scenarioClose());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(file.fd, bytes.data() + done, bytes.size() - done, file.end + static_cast<long long>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file.error = why(n < 0 ? errno : ENOSPC);
      // Back to the last whole scenario: what went out of this write is cut
      // off and the close put back where it was (over bytes the file has
      // already, so a full disk takes it).
      const std::string_view close = simulator::scenarioClose();
      if (::ftruncate(file.fd, file.end + static_cast<long long>(close.size())) == 0)
        (void)::pwrite(file.fd, close.data(), close.size(), file.end);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  file.end += static_cast<long long>(file.owed.size());
  file.owed.clear();
  file.error.clear();
}

void Recorder::close(std::size_t activity) {
  const auto it = files_.find(activity);
  if (it == files_.end() || it->second.fd < 0) return;
  write(it->second);
  if (::fsync(it->second.fd) != 0 && it->second.error.empty()) it->second.error = why(errno);
}

void Recorder::retry() {
  for (auto& [activity, file] : files_) {
    if (file.fd >= 0 && !file.owed.empty()) write(file);
  }
}

std::size_t Recorder::owed() const {
  std::size_t bytes = 0;
  for (const auto& [activity, file] : files_)
    bytes += file.owed.size();
  return bytes;
}

std::vector<std::string> Recorder::failures() const {
  std::vector<std::string> out = refused_;
  for (const auto& [activity, file] : files_) {
    if (!file.owed.empty())
      out.push_back(shownName(file.path.string()) + " lacks its last " + std::to_string(file.owed.size()) +
                    " bytes of pushes: " + (file.error.empty() ? "not written" : file.error));
    if (file.full)
      out.push_back(shownName(file.path.string()) + " holds the pushes up to " +
                    std::to_string(simulator::rules::scenarioLimit >> 20) +
                    " MB, the most timeline reads; those after it are not recorded");
    if (file.lost)
      out.push_back(shownName(file.path.string()) + " lacks pushes: more than " + std::to_string(mostOwed >> 20) +
                    " MB could not be written while its disk was full");
  }
  return out;
}

} // namespace cli
