#pragma once

#include "simulator/render.hpp"

#include <filesystem>
#include <vector>

namespace cli {

// Writes each artifact into `dir` (made when missing) under a temporary name
// and renames it into place, so no file under its final name is ever cut
// short. A failure is a Failure with status 74; files already renamed stay.
std::vector<std::filesystem::path> writeArtifacts(const std::filesystem::path& dir,
                                                  const std::vector<simulator::Artifact>& artifacts);

} // namespace cli
