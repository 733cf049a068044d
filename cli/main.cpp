#include "cli/command.hpp"
#include "extension/offer_activity_bundle.hpp"
#include "platform/host/widget_bundle.hpp"

#include <csignal>
#include <cstddef>
#include <iostream>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A pipe or socket whose reader has gone reports an error condition to
// poll() on the writing end; a full disk or a closed terminal does not.
bool outputClosedByReader() {
  pollfd out{.fd = 1, .events = POLLOUT, .revents = 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

} // namespace

// The process is the phone's stand-in: it installs the tool as the host that
// runs the bundle, then enters through the platform's extension entry, which
// calls the extension's own main.
int main(int argc, char** argv) {
  // Threads the libraries start for themselves (the font map's sorting) take
  // glibc's default stack of 8 MB of address space each, which is what runs
  // out first under a memory limit; none of them needs more than a little.
  pthread_attr_t threads;
  if (::pthread_attr_init(&threads) == 0) {
    ::pthread_attr_setstacksize(&threads, std::size_t{1} << 20);
    ::pthread_setattr_default_np(&threads);
    ::pthread_attr_destroy(&threads);
  }
  // Under a limit on address space, the allocator's arenas are the other
  // thing that runs out: each thread's first allocation reserves one of 64 MB.
  // Two are room enough for the tool's few threads; without a limit the
  // allocator keeps its own choice.
  rlimit space{};
  if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 2);
  // A closed pipe on standard output must not end the process before the
  // findings are out on standard error; once they are, the tool stops
  // without a word (141), as a tool the signal ended would.
  std::signal(SIGPIPE, SIG_IGN);
  platform::host::installBundleHost(
      [](const std::vector<platform::host::AnyWidget>& widgets, const std::vector<std::string>& arguments) {
        return cli::run(
            widgets, arguments,
            cli::IO{std::cin, std::cout, std::cerr, ::isatty(2) == 1 ? &std::cerr : nullptr, &outputClosedByReader});
      });
  return platform::host::NSExtensionMain(argc, argv, &offer::main);
}
