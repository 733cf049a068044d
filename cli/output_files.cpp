#include "cli/output_files.hpp"

#include "cli/command.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// The file-creation mask: a temporary file is made private by mkstemp, and is
// given the mode a plainly created file would have. Read from the kernel's
// account of the process, since reading it with umask() means setting it,
// which another thread creating a file at that moment would see.
mode_t creationMask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

// Writes `bytes` into a new file beside `final` that nobody else can have
// made or planted (mkstemp: O_CREAT | O_EXCL, so never through a symbolic
// link), and renames it into place. On any failure the new file is removed
// and whatever was at `final` before is untouched.
void writeInPlace(const std::filesystem::path& dir, const std::filesystem::path& final, const std::string& bytes) {
  std::string name = (dir / ("." + final.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw Failure(exitIOError, "cannot write " + final.string() + ": " + std::strerror(errno));
  const std::filesystem::path temporary = name;
  int error = 0;
  if (::fchmod(fd, 0666 & ~creationMask()) != 0) error = errno;
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), final.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw Failure(exitIOError, "cannot write " + final.string() + ": " + std::strerror(error));
  }
}

} // namespace

std::vector<std::filesystem::path> writeArtifacts(const std::filesystem::path& dir,
                                                  const std::vector<simulator::Artifact>& artifacts) {
  prepareOutputFolder(dir);
  std::vector<std::filesystem::path> written;
  for (const simulator::Artifact& artifact : artifacts)
    written.push_back(writeArtifact(dir, artifact));
  return written;
}

void prepareOutputFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Failure(exitIOError, "cannot create " + dir.string() + ": " + ec.message());
  if (!std::filesystem::is_directory(dir, ec))
    throw Failure(exitIOError, "cannot write into " + dir.string() + ": it is not a directory");
}

std::filesystem::path writeArtifact(const std::filesystem::path& dir, const simulator::Artifact& artifact) {
  // A name is the tool's own, but a name that climbs out of the folder or
  // names none is refused rather than written somewhere else.
  const std::filesystem::path name(artifact.name);
  if (name.empty() || name.has_parent_path() || name == "." || name == "..") {
    throw Failure(exitSoftware, "refusing to write a file named \"" + artifact.name + "\"");
  }
  const std::filesystem::path final = dir / name;
  writeInPlace(dir, final, artifact.bytes);
  return final;
}

} // namespace cli
