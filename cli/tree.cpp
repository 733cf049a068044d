// `tree`: builds every presentation and prints the view trees the builders
// returned, as the view-tree JSON.
#include "cli/common.hpp"
#include "simulator/presentations.hpp"

#include <ostream>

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
    simulator::Diagnostics diagnostics = loaded.input.diagnostics;
    const simulator::StaleMark stale =
        simulator::staleMarkAt(loaded.input, loaded.now, options_.stale, loaded.systemVersion, diagnostics);
    printDiagnostics(diagnostics, env.io.err);
    if (simulator::hasErrors(diagnostics)) return exitDataError;
    if (!loaded.input.activity) throw Failure(exitDataError, "the push carries no content state to build views from");
    const simulator::BuiltPresentations views =
        simulator::buildPresentations(*loaded.input.activity, {loaded.now, loaded.systemVersion, stale.value});
    env.io.out << toJson(views).dump(2) << '\n';
    return statusFor(diagnostics, options_.strict);
  }

private:
  InputOptions options_;
};

} // namespace

std::unique_ptr<Command> makeTreeCommand() { return std::make_unique<TreeCommand>(); }

} // namespace cli
