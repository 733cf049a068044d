#pragma once

#include "simulator/stage/render.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

// Writes each artifact into `dir` (made when missing): every one under a new
// temporary name first, then each renamed into place, so no file under its
// final name is ever cut short, no file planted under a temporary name is
// written through, and a failure while writing (a full disk) leaves the
// folder's old set whole. A name already taken by a regular file or a
// symbolic link is replaced (the link, never what it points to); by a
// directory, a FIFO, a device or a socket, refused. A failure is a Failure
// with status 74.
std::vector<std::filesystem::path> writeArtifacts(const std::filesystem::path& dir,
                                                  const std::vector<simulator::Artifact>& artifacts);

// The same one file at a time, for output made as it goes: the folder first.
void prepareOutputFolder(const std::filesystem::path& dir);
std::filesystem::path writeArtifact(const std::filesystem::path& dir, const simulator::Artifact& artifact);

// A file the user named (a baseline): a regular file, or none, is replaced
// atomically; a FIFO or a character device, also reached through a symbolic
// link (`/dev/stdout`), is written through; anything else a link names, a
// directory, a socket or a block device is refused with status 74, and
// nothing is replaced.
void writeNamedFile(const std::filesystem::path& path, const std::string& bytes);

// A file edited in place (the preview's served file): replaced atomically by
// one holding `bytes`, with the permissions it had, or made when there is
// none. A name taken by a symbolic link or anything but a regular file is
// refused with status 74, and nothing is replaced.
void replaceFile(const std::filesystem::path& path, const std::string& bytes);

// Each input file's folder under --out and --compare when a command takes
// several: its name without ".json", numbered from the second file of the
// same name on ("promo", "promo-2"); "stdin" for standard input.
std::vector<std::string> folderNames(const std::vector<std::string>& paths);

} // namespace cli
