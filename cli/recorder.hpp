#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The push service's recording, written as the session goes: each activity's
// scenario file is whole after every write (its head, the pushes so far, its
// close), so it can be replayed at any moment and nothing is held for the
// end. A write that fails (a full disk) is kept and tried again with the
// next, and once more at the end; what could still not be written is said.
namespace cli {

class Recorder {
public:
  // Refuses (status 74) a place it could never write: a symbolic link, a
  // folder, a FIFO, a device or a socket, or a folder it may not write in.
  Recorder(std::filesystem::path first, std::string systemVersion);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The file of an activity (numbered from 0): the first's is the one
  // named, a second's NAME-2.json, and so on.
  std::filesystem::path fileOf(std::size_t activity) const;
  void open(std::size_t activity, const std::string& head);
  // False, once, when the file has reached what timeline reads
  // (tool.scenarioLimit): pushes after it are not recorded.
  bool append(std::size_t activity, const std::string& push);
  void close(std::size_t activity);
  // Tries again what is owed.
  void retry();
  // What could not be written, one line each, once no retry is left.
  std::vector<std::string> failures() const;
  // Bytes owed, not yet written.
  std::size_t owed() const;

private:
  struct File {
    std::filesystem::path path;
    int fd = -1;
    // Where the close begins: what is written stays before it.
    long long end = 0;
    std::string owed;
    bool first = true;
    std::string error;
    bool lost = false;
    bool full = false;
  };
  void write(File& file);
  std::filesystem::path first_;
  std::string systemVersion_;
  std::map<std::size_t, File> files_;
  std::vector<std::string> refused_;
};

} // namespace cli
