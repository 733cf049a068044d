#include "extension/reopen_url.hpp"

#include "platform/system/once.hpp"

#include <cstdlib>
#include <optional>

namespace offer {

namespace sys = platform::system;

namespace {
sys::Once<sys::URL>& storage() {
  static sys::Once<sys::URL> once;
  return once;
}
} // namespace

const sys::URL& reopenURL() {
  return storage().get([] {
    auto url = sys::URL::parse("velmorant://offer/reopen");
    // A fixed, valid text: a parser that rejects it is a programming error.
    if (!url) std::abort();
    return *url;
  });
}

bool reopenURLMade() { return storage().made(); }

} // namespace offer
