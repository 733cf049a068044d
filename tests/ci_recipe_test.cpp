// The CI recipe of the docs, run word for word as a team would paste it: it
// passes on the bundled examples, and a truncation in a new place fails it.
#include "cli_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shell block that follows one of the docs' recipe markers.
std::string recipe(const std::string& marker = "<!-- ci-recipe -->") {
  const std::string doc = read(fs::path(OFFER_EXAMPLES_DIR).parent_path() / "docs" / "ci.md");
  const std::size_t at = doc.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t open = doc.find("```sh\n", at);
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

// The lines of `text` that hold `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Both recipes over every payload at once with one shared baseline: they pass
// on the bundled examples, and a new fault in one file fails them, naming
// that file only.
TEST_F(CiRecipe, PassesOnTheBundledExamplesAndFailsOnANewFaultNamingOnlyItsFile) {
  const std::string text = recipe(), github = recipe("<!-- ci-recipe-github -->");
  ASSERT_FALSE(text.empty()) << "no recipe after the marker in docs/ci.md";
  ASSERT_FALSE(github.empty()) << "no GitHub recipe after its marker in docs/ci.md";
  fs::copy(OFFER_EXAMPLES_DIR, dir / "examples", fs::copy_options::recursive);

  EXPECT_EQ(run(text), 0) << read(dir / "recipe.err");
  EXPECT_NE(read(dir / "recipe.err").find("accepted"), std::string::npos) << "the accepted findings are counted";
  EXPECT_NE(read(dir / "recipe.err").find("3 files: 0 with errors, 0 with warnings, 3 clean"), std::string::npos)
      << read(dir / "recipe.err");
  EXPECT_NE(read(dir / "findings.sarif").find("\"version\": \"2.1.0\""), std::string::npos);
  EXPECT_EQ(run(github), 0) << read(dir / "recipe.err");
  EXPECT_TRUE(linesWith(read(dir / "recipe.out"), "::warning").empty()) << read(dir / "recipe.out");

  // A percent text too long for the compact leading region: a finding nobody accepted.
  std::string update = read(dir / "examples" / "push-update.json");
  const std::size_t percent = update.find("% OFF\"");
  ASSERT_NE(percent, std::string::npos) << update;
  update.insert(percent, " OFF TODAY ONLY 60");
  std::ofstream(dir / "examples" / "push-update.json") << update;

  EXPECT_EQ(run(text), 1) << read(dir / "recipe.err");
  const std::vector<std::string> warnings = linesWith(read(dir / "recipe.err"), "warning: ");
  EXPECT_FALSE(warnings.empty()) << read(dir / "recipe.err");
  for (const std::string& line : warnings)
    EXPECT_EQ(line.rfind("examples/push-update.json:", 0), 0u) << line;

  EXPECT_EQ(run(github), 1) << read(dir / "recipe.err");
  const std::vector<std::string> annotations = linesWith(read(dir / "recipe.out"), "::warning ");
  EXPECT_FALSE(annotations.empty()) << read(dir / "recipe.out");
  for (const std::string& line : annotations)
    EXPECT_EQ(line.rfind("::warning file=examples/push-update.json,", 0), 0u) << line;
}

} // namespace
