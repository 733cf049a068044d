// `provider-token`: a provider token for a team's real key, made by the
// push service's own code, so a server (or curl, as the platform's
// documentation sends a push) has one to send without writing its own.
#include "cli/command.hpp"
#include "cli/common.hpp"
#include "cli/options.hpp"
#include "cli/preview_server.hpp"
#include "cli/terminal.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

namespace {

class ProviderTokenCommand final : public Command {
public:
  CommandDescription describe() override {
    CommandDescription c{"provider-token",
                         "print a provider token (ES256) for a .p8 key, as the push service and push-service take it"};
    c.option("--auth-key", authKey_, "the .p8 key the developer account gave").valueShownAs("FILE").mustBeGiven();
    c.option("--key-id", keyId_, "the key's identifier (kid)").valueShownAs("ID").mustBeGiven();
    c.option("--team-id", teamId_, "the team (iss)").valueShownAs("ID").mustBeGiven();
    c.option("--issued-at", issuedAt_, "when it is made, in UNIX seconds (default: now); a token is taken for an hour")
        .valueShownAs("SECONDS");
    c.footer = "Example:\n"
               "  offer-activity provider-token --auth-key AuthKey_ABC123DEFG.p8 --key-id ABC123DEFG --team-id "
               "DEF123GHIJ\n"
               "  (curl: -H \"authorization: bearer $(offer-activity provider-token …)\")";
    return c;
  }

  int run(const Environment& env) override {
    const std::string pem = readRegularFile(authKey_, 64 * 1024);
    long long issued =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (issuedAt_) {
      std::size_t used = 0;
      try {
        issued = std::stoll(*issuedAt_, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != issuedAt_->size()) throw Failure(exitUsage, "--issued-at: whole UNIX seconds");
    }
    const auto make = reinterpret_cast<ProviderTokenEntry>(serverModuleEntry(providerTokenEntryName));
    std::string token;
    if (!make(&pem, &keyId_, &teamId_, issued, &token))
      throw Failure(exitDataError, "--auth-key: " + shownName(authKey_) + ": " + token);
    env.io.out << token << "\n";
    return exitOK;
  }

private:
  std::string authKey_, keyId_, teamId_;
  std::optional<std::string> issuedAt_;
};

} // namespace

std::unique_ptr<Command> makeProviderTokenCommand() { return std::make_unique<ProviderTokenCommand>(); }

} // namespace cli
