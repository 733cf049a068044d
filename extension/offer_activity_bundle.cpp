#include "extension/offer_activity_bundle.hpp"

namespace offer {

int main() {
  OfferActivityBundle::main();
  return 0;
}

} // namespace offer
