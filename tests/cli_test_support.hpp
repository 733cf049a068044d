#pragma once

// Running the tool in-process, as the executable would, and a scratch folder
// per test for the files it reads and writes.
#include "cli/command.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/host/widget_bundle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The offer's widget, as the bundle registers it.
inline const platform::host::AnyWidget& offerWidget() {
  static const auto widgets = offer::OfferActivityBundle{}.body();
  return widgets.front();
}

// A bundled example's bytes.
inline std::string exampleText(const std::string& name) {
  std::ifstream in(std::string(OFFER_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

inline CliRun runCli(std::vector<std::string> args, const std::string& stdinText = "") {
  args.insert(args.begin(), "offer-activity");
  std::istringstream in(stdinText);
  std::ostringstream out, err;
  const int status = cli::run(offer::OfferActivityBundle{}.body(), args, cli::IO{in, out, err});
  return CliRun{status, out.str(), err.str()};
}

// A folder of its own for each test, removed afterwards.
class ScratchDirTest : public ::testing::Test {
protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("offer-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string read(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

} // namespace testing_support
