#include "platform/host/widget_bundle.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::host {

namespace {
// One extension per process, entered once: plain process-wide state, set
// before the host runs and read only by it.
struct Entry {
  BundleHost host;
  std::vector<std::string> arguments;
  int status = 0;
};
Entry& entry() {
  static Entry e;
  return e;
}
constexpr int noHostStatus = 70;
} // namespace

void installBundleHost(BundleHost host) { entry().host = std::move(host); }

void runWidgetBundle(const std::vector<AnyWidget>& widgets) {
  Entry& e = entry();
  e.status = e.host ? e.host(widgets, e.arguments) : noHostStatus;
}

int NSExtensionMain(int argc, char** argv, int (*extensionMain)()) {
  Entry& e = entry();
  e.arguments.assign(argv, argv + argc);
  e.status = 0;
  const int status = extensionMain();
  return e.status != 0 ? e.status : status;
}

} // namespace platform::host
