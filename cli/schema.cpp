// `schema`: the JSON Schema of what a server sends, for its own validation,
// made from the tables the device's reading goes by.
#include "simulator/input/schema.hpp"
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/options.hpp"
#include "platform/system/json_coder.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

namespace {

class SchemaCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription schema{"schema",
                              "print the JSON Schema (draft 2020-12) of a content state, push payload or scenario"};
    schema
        .positional("KIND", kind_,
                    "state, payload, scenario, or input: a state or a payload, whichever check and render are given")
        .oneOf({"state", "payload", "scenario", "input"})
        .showDefault();
    schema.footer = "Example:\n  offer-activity schema payload > offer-payload.schema.json";
    return schema;
  }

  int run(const Environment& env) override {
    if (env.widgets.empty()) throw Failure(exitSoftware, "the bundle has no widget");
    const auto kind = simulator::schemaKindNamed(kind_);
    if (!kind) throw Failure(exitUsage, "KIND: \"" + kind_ + "\" is not state, payload, scenario or input");
    env.io.out << platform::system::jsonText(simulator::schema(*kind, env.widgets.front()), 2) << '\n';
    return exitOK;
  }

private:
  std::string kind_ = "input";
};

} // namespace

std::unique_ptr<Command> makeSchemaCommand() { return std::make_unique<SchemaCommand>(); }

} // namespace cli
