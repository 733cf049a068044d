#include "cli/output_files.hpp"

#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/terminal.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cli {

namespace {

// The file-creation mask: a temporary file is made private by mkstemp, and is
// given the mode a plainly created file would have. Read from the kernel's
// account of the process, since reading it with umask() means setting it,
// which another thread creating a file at that moment would see.
mode_t creationMask() {
  static const mode_t mask = [] {
    const std::optional<std::string> umask = ownStatusField("Umask");
    return umask ? static_cast<mode_t>(std::stoul(*umask, nullptr, 8)) : static_cast<mode_t>(022);
  }();
  return mask;
}

// What a plainly created file's permissions would be.
mode_t plainMode() { return 0666 & ~creationMask(); }

[[noreturn]] void cannotWrite(const std::filesystem::path& path, const std::string& why) {
  throw Failure(exitIOError, "cannot write " + quotedName(path.string()) + ": " + why);
}

// A pipe or a terminal: what is written to it goes through, it is not a
// file to replace.
bool isPassage(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// What a name is taken by, the name itself and not what a link points to.
struct Taken {
  enum class Kind { nothing, regular, link, passage, other } kind;
  mode_t mode = 0;
};
Taken takenBy(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {Taken::Kind::nothing};
    cannotWrite(path, std::strerror(errno));
  }
  const mode_t mode = st.st_mode;
  if (S_ISREG(mode)) return {Taken::Kind::regular, mode};
  if (S_ISLNK(mode)) return {Taken::Kind::link, mode};
  if (isPassage(mode)) return {Taken::Kind::passage, mode};
  return {Taken::Kind::other, mode};
}

[[noreturn]] void refuse(const std::filesystem::path& path, const Taken& taken) {
  const mode_t mode = taken.mode;
  const char* what = S_ISDIR(mode)     ? "it is a directory"
                     : S_ISSOCK(mode)  ? "it is a socket"
                     : S_ISBLK(mode)   ? "it is a block device"
                     : S_ISLNK(mode)   ? "it is a symbolic link to something that is not a pipe or a terminal"
                     : isPassage(mode) ? "it is a pipe or a device"
                                       : "it is not a regular file";
  cannotWrite(path, std::string(what) + "; nothing was replaced");
}

void writeAll(int fd, const std::string& bytes, int& error) {
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
}

// A new file beside `final` that nobody else can have made or planted
// (mkstemp: O_CREAT | O_EXCL, so never through a symbolic link), holding
// `bytes`. On any failure it is removed.
std::filesystem::path writeTemporary(const std::filesystem::path& dir, const std::filesystem::path& final,
                                     const std::string& bytes, mode_t mode) {
  std::string name = (dir / ("." + final.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) cannotWrite(final, std::strerror(errno));
  int error = 0;
  if (::fchmod(fd, mode) != 0) error = errno;
  writeAll(fd, bytes, error);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    cannotWrite(final, std::strerror(error));
  }
  return name;
}

void moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& final) {
  if (::rename(temporary.c_str(), final.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    cannotWrite(final, std::strerror(error));
  }
}

// A pipe or a terminal named by the user is written as the shell would,
// never replaced. Opened without following a link unless the name is one
// (`/dev/stdout`), and written only once what was opened is seen to be a
// pipe or a character device.
void writeThrough(const std::filesystem::path& path, bool followLink, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) cannotWrite(path, std::strerror(errno));
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!isPassage(st.st_mode)) {
    ::close(fd);
    cannotWrite(path, "it changed while it was opened; nothing was written");
  }
  writeAll(fd, bytes, error);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) cannotWrite(path, std::strerror(error));
}

std::filesystem::path artifactPath(const std::filesystem::path& dir, const simulator::Artifact& artifact) {
  // A name is the tool's own, but a name that climbs out of the folder or
  // names none is refused rather than written somewhere else.
  const std::filesystem::path name(artifact.name);
  if (name.empty() || name.has_parent_path() || name == "." || name == "..") {
    throw Failure(exitSoftware, "refusing to write a file named " + quotedName(artifact.name));
  }
  const std::filesystem::path final = dir / name;
  // The folder is the user's, its files the tool's: a link among them is
  // replaced, never followed; anything else but a regular file is not the
  // tool's to replace.
  const Taken taken = takenBy(final);
  if (taken.kind == Taken::Kind::passage || taken.kind == Taken::Kind::other) refuse(final, taken);
  return final;
}

} // namespace

std::vector<std::filesystem::path> writeArtifacts(const std::filesystem::path& dir,
                                                  const std::vector<simulator::Artifact>& artifacts) {
  prepareOutputFolder(dir);
  std::vector<std::filesystem::path> finals;
  for (const simulator::Artifact& artifact : artifacts)
    finals.push_back(artifactPath(dir, artifact));
  // Everything is written before anything is renamed: a failure on the way
  // (a full disk) leaves the old set whole.
  std::vector<std::filesystem::path> temporaries;
  try {
    for (std::size_t i = 0; i < artifacts.size(); ++i)
      temporaries.push_back(writeTemporary(dir, finals[i], artifacts[i].bytes, plainMode()));
  } catch (...) {
    for (const std::filesystem::path& temporary : temporaries)
      ::unlink(temporary.c_str());
    throw;
  }
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    try {
      moveIntoPlace(temporaries[i], finals[i]);
    } catch (...) {
      for (std::size_t j = i + 1; j < temporaries.size(); ++j)
        ::unlink(temporaries[j].c_str());
      throw;
    }
  }
  return finals;
}

void prepareOutputFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Failure(exitIOError, "cannot create " + quotedName(dir.string()) + ": " + ec.message());
  if (!std::filesystem::is_directory(dir, ec)) cannotWrite(dir, "it is not a directory");
}

std::filesystem::path writeArtifact(const std::filesystem::path& dir, const simulator::Artifact& artifact) {
  const std::filesystem::path final = artifactPath(dir, artifact);
  moveIntoPlace(writeTemporary(dir, final, artifact.bytes, plainMode()), final);
  return final;
}

void writeNamedFile(const std::filesystem::path& path, const std::string& bytes) {
  const Taken taken = takenBy(path);
  switch (taken.kind) {
  case Taken::Kind::passage: writeThrough(path, false, bytes); return;
  case Taken::Kind::link: {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && isPassage(st.st_mode)) {
      writeThrough(path, true, bytes);
      return;
    }
    refuse(path, taken);
  }
  case Taken::Kind::other: refuse(path, taken);
  case Taken::Kind::nothing:
  case Taken::Kind::regular: break;
  }
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  prepareOutputFolder(dir);
  moveIntoPlace(writeTemporary(dir, path, bytes, plainMode()), path);
}

void replaceFile(const std::filesystem::path& path, const std::string& bytes) {
  const Taken taken = takenBy(path);
  if (taken.kind != Taken::Kind::regular && taken.kind != Taken::Kind::nothing) refuse(path, taken);
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const mode_t mode = taken.kind == Taken::Kind::regular ? taken.mode & 07777 : plainMode();
  moveIntoPlace(writeTemporary(dir, path, bytes, mode), path);
}

std::vector<std::string> folderNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (const std::string& path : paths) {
    std::string name = path == "-" ? "stdin" : std::filesystem::path(path).stem().string();
    if (name.empty() || name == "." || name == "..") name = "input";
    const int n = ++seen[name];
    names.push_back(n == 1 ? name : name + "-" + std::to_string(n));
  }
  return names;
}

} // namespace cli
