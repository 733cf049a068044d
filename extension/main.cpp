#include "extension/offer_activity_bundle.hpp"

namespace offer {

int main() {
  OfferActivityBundle::main();
  return 0;
}

} // namespace offer

// The process enters at the platform's extension entry, which calls ours.
int main(int argc, char** argv) { return platform::host::NSExtensionMain(argc, argv, &offer::main); }
