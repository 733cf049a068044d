#include "state/offer_activity_attributes.hpp"

namespace offer {

namespace sys = platform::system;
using Key = ContentState::CodingKeys;

std::string_view stringValue(OfferActivityAttributes::CodingKeys) { return {}; }

std::string_view stringValue(Key key) { return sys::fieldName(ContentState::fields(), key); }

std::optional<Key> contentStateKey(std::string_view text) { return sys::fieldKey<Key>(ContentState::fields(), text); }

std::optional<Key> contentStateKey(int) { return std::nullopt; }

std::optional<int> intValue(Key) { return std::nullopt; }

void hash(Key key, sys::Hasher& hasher) { hasher.combine(static_cast<std::int64_t>(key)); }

std::uint64_t ContentState::hashValue() const {
  sys::Hasher hasher;
  hash(hasher);
  return hasher.finalize();
}

void OfferActivityAttributes::encode(sys::Encoder& encoder) const { (void)encoder.container<CodingKeys>(); }

OfferActivityAttributes OfferActivityAttributes::decode(const sys::Decoder&) { return {}; }

} // namespace offer
