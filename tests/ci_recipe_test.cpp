// The CI recipe of the docs, run word for word as a team would paste it: it
// passes on the bundled examples, and a truncation in a new place fails it.
#include "cli_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shell block that follows the docs' recipe marker.
std::string recipe() {
  const std::string doc = read(fs::path(OFFER_EXAMPLES_DIR).parent_path() / "docs" / "ci.md");
  const std::size_t marker = doc.find("<!-- ci-recipe -->");
  if (marker == std::string::npos) return {};
  const std::size_t open = doc.find("```sh\n", marker);
  const std::size_t close = doc.find("```", open + 6);
  return open == std::string::npos || close == std::string::npos ? std::string()
                                                                 : doc.substr(open + 6, close - open - 6);
}

class CiRecipe : public testing_support::ScratchDirTest {
protected:
  // Runs the recipe in a copy of the source tree's examples, with the built tool first on the path.
  int run(const std::string& script) {
    const fs::path at = dir / "recipe.sh";
    std::ofstream(at) << script;
    const std::string tool = fs::path(OFFER_BINARY).parent_path().string();
    const std::string command =
        "cd '" + dir.string() + "' && PATH='" + tool + "':\"$PATH\" bash -e recipe.sh >recipe.out 2>recipe.err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(CiRecipe, PassesOnTheBundledExamplesAndFailsOnANewTruncation) {
  const std::string script = recipe();
  ASSERT_FALSE(script.empty()) << "no recipe after the marker in docs/ci.md";
  fs::copy(OFFER_EXAMPLES_DIR, dir / "examples", fs::copy_options::recursive);

  EXPECT_EQ(run(script), 0) << read(dir / "recipe.err");
  EXPECT_NE(read(dir / "recipe.err").find("accepted"), std::string::npos) << "the accepted finding is counted";

  // A percent text too long for the compact leading region: a finding nobody accepted.
  std::string update = read(dir / "examples" / "push-update.json");
  const std::size_t percent = update.find("% OFF\"");
  ASSERT_NE(percent, std::string::npos) << update;
  update.insert(percent, " OFF TODAY ONLY 60");
  std::ofstream(dir / "examples" / "push-update.json") << update;
  EXPECT_EQ(run(script), 1) << read(dir / "recipe.err");
  EXPECT_NE(read(dir / "recipe.err").find("warning: "), std::string::npos) << read(dir / "recipe.err");
}

} // namespace
