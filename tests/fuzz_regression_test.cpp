// Every input that ever made a fuzz target fail, replayed through the same
// target functions on every test run.
#include "fuzz/cli_targets.hpp"
#include "fuzz/targets.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

// A folder with nothing to replay would pass without checking anything.
void replay(const char* name, Target target) {
  const std::filesystem::path dir = std::filesystem::path(OFFER_FUZZ_DIR) / "regressions" / name;
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0U) << dir << " holds no input to replay";
}

TEST(FuzzRegressions, DecodeAndBuildSurvivesEveryKeptInput) { replay("decode", fuzz::decodeAndBuild); }
TEST(FuzzRegressions, HostileRenderSurvivesEveryKeptInput) { replay("render", fuzz::hostileRender); }
TEST(FuzzRegressions, LifecycleKeepsItsInvariantsForEveryKeptInput) { replay("lifecycle", fuzz::lifecycle); }
TEST(FuzzRegressions, CommandLineKeepsItsInvariantsForEveryKeptInput) { replay("cli", fuzz::commandLine); }
TEST(FuzzRegressions, HttpHandlingKeepsItsInvariantsForEveryKeptInput) { replay("http", fuzz::httpRequests); }
TEST(FuzzRegressions, PushHandlingKeepsItsInvariantsForEveryKeptInput) { replay("push", fuzz::pushRequests); }
TEST(FuzzRegressions, PushSocketsKeepTheirInvariantsForEveryKeptInput) { replay("sockets", fuzz::pushSockets); }

} // namespace
