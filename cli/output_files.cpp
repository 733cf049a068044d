#include "cli/output_files.hpp"

#include "cli/command.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

void writeWhole(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure(exitIOError, "cannot write " + path.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw Failure(exitIOError, "cannot write " + path.string() + ": " + std::strerror(error));
  }
}

} // namespace

std::vector<std::filesystem::path> writeArtifacts(const std::filesystem::path& dir,
                                                  const std::vector<simulator::Artifact>& artifacts) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Failure(exitIOError, "cannot create " + dir.string() + ": " + ec.message());
  if (!std::filesystem::is_directory(dir, ec)) throw Failure(exitIOError, "cannot write into " + dir.string() + ": it is not a directory");
  std::vector<std::filesystem::path> written;
  for (const simulator::Artifact& artifact : artifacts) {
    const std::filesystem::path final = dir / artifact.name;
    const std::filesystem::path temporary = dir / ("." + artifact.name + ".tmp-" + std::to_string(::getpid()));
    writeWhole(temporary, artifact.bytes);
    std::filesystem::rename(temporary, final, ec);
    if (ec) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw Failure(exitIOError, "cannot write " + final.string() + ": " + ec.message());
    }
    written.push_back(final);
  }
  return written;
}

} // namespace cli
