// `compare`: the golden comparison the project's own tests make, for the
// pictures a team keeps in its repository.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/comparison.hpp"
#include "cli/options.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/input/payload.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

namespace {

class CompareCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription compare{"compare", "compare pictures with the expected ones, within a tolerance"};
    compare.positional("EXPECTED", expected_, "the expected PNG file, or a folder of them").mustBeGiven();
    compare.positional("ACTUAL", actual_, "the PNG file to check, or a folder of them matched by name").mustBeGiven();
    addToleranceOptions(compare, options_.tolerance);
    compare.option("--out", out_, "write NAME.diff.png into this folder for every pair that fails").valueShownAs("DIR");
    compare.jsonKeys = {"holds", "pairs"};
    compare.jsonFlag(json_);
    compare.footer =
        "Example:\n  offer-activity compare goldens/ out/ --out diffs --tolerance 24 --max-differing 0.5\n\n"
        "Exit status: 0 every pair holds; 1 any fails; 64 a bad command line; 66 an unreadable input.";
    return compare;
  }

  int run(const Environment& env) override {
    if (out_) options_.diffDir = *out_;
    const std::vector<ComparedPair> pairs = comparePaths(expected_, actual_, options_);
    if (json_) {
      printFailures(pairs, env.io.err);
      env.io.out << platform::system::jsonText(simulator::Json{{"holds", allHold(pairs)}, {"pairs", toJson(pairs)}}, 2)
                 << '\n';
    } else {
      printComparisons(pairs, env.io.out, env.io.err);
    }
    return allHold(pairs) ? exitOK : exitFindings;
  }

private:
  std::string expected_, actual_;
  std::optional<std::string> out_;
  ComparisonOptions options_;
  bool json_ = false;
};

} // namespace

std::unique_ptr<Command> makeCompareCommand() { return std::make_unique<CompareCommand>(); }

} // namespace cli
