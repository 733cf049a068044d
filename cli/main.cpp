#include "cli/command.hpp"
#include "extension/offer_activity_bundle.hpp"

#include <iostream>

// The process is the phone's stand-in: it installs the tool as the host that
// runs the bundle, then enters through the platform's extension entry, which
// calls the extension's own main.
int main(int argc, char** argv) {
  platform::host::installBundleHost([](const std::vector<platform::host::AnyWidget>& widgets,
                                       const std::vector<std::string>& arguments) {
    return cli::run(widgets, arguments, cli::IO{std::cin, std::cout, std::cerr});
  });
  return platform::host::NSExtensionMain(argc, argv, &offer::main);
}
