#pragma once

#include "simulator/stage/render.hpp"

#include <filesystem>
#include <vector>

namespace cli {

// Writes each artifact into `dir` (made when missing) under a new temporary
// name and renames it into place, so no file under its final name is ever cut
// short, and no file planted under a temporary name is written through. A
// failure is a Failure with status 74; files already renamed stay, and the
// file a failed one would have replaced is untouched.
std::vector<std::filesystem::path> writeArtifacts(const std::filesystem::path& dir,
                                                  const std::vector<simulator::Artifact>& artifacts);

// The same one file at a time, for output made as it goes: the folder first.
void prepareOutputFolder(const std::filesystem::path& dir);
std::filesystem::path writeArtifact(const std::filesystem::path& dir, const simulator::Artifact& artifact);

} // namespace cli
