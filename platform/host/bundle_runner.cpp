#include "platform/host/job.hpp"
#include "platform/host/widget_bundle.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace platform::host {

namespace {
std::vector<std::string>& processArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}
} // namespace

int NSExtensionMain(int argc, char** argv, int (*extensionMain)()) {
  processArguments().assign(argv, argv + argc);
  return extensionMain();
}

void runWidgetBundle(const std::vector<AnyWidget>& widgets) {
  const int status = runHost(widgets, processArguments(), HostIO{std::cin, std::cout, std::cerr});
  if (status != exitOK) {
    std::cout.flush();
    std::exit(status);
  }
}

} // namespace platform::host
