// `tree`: builds every presentation and prints the view trees the builders
// returned, as the view-tree JSON.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/options.hpp"
#include "platform/system/json_coder.hpp"
#include "simulator/findings/diagnostic.hpp"
#include "simulator/input/payload.hpp"
#include "simulator/show/show.hpp"
#include "simulator/stage/presentations.hpp"

#include <memory>
#include <ostream>
#include <string>

namespace cli {

namespace {

class TreeCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription tree{"tree", "build every presentation and print its view tree as JSON"};
    addInputOptions(tree, options_);
    tree.footer = "Example:\n  offer-activity tree examples/offer-state.json --now 2026-12-16T15:05:00Z";
    return tree;
  }

  int run(const Environment& env) override {
    const LoadedInput loaded = loadInput(env, options_);
    const auto measurer = textMeasurer("checking the layout", layoutAddressSpace, options_.settings.fontDirs);
    const simulator::Shown shown = simulator::showInput(loaded.input, showOptions(loaded, options_, measurer.get()));
    printFonts(measurer.get(), env.io.err);
    const Judgement judgement = judge(env, shown.diagnostics, options_.verdict, loaded.file);
    if (simulator::hasErrors(shown.diagnostics)) return judgement.status;
    // Nothing built (nothing shown, or no content to build from) is said
    // among the findings; the document is then null.
    env.io.out << platform::system::jsonText(shown.views ? toJson(*shown.views) : simulator::Json(nullptr), 2) << '\n';
    return judgement.status;
  }

private:
  InputOptions options_;
};

} // namespace

std::unique_ptr<Command> makeTreeCommand() { return std::make_unique<TreeCommand>(); }

} // namespace cli
