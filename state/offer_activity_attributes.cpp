#include "state/offer_activity_attributes.hpp"

#include "platform/system/unicode.hpp"

#include <array>
#include <utility>

namespace offer {

namespace sys = platform::system;
using Key = ContentState::CodingKeys;

namespace {
constexpr std::array<std::pair<Key, std::string_view>, 4> keyNames{{
    {Key::startedAt, "startedAt"},
    {Key::endsAt, "endsAt"},
    {Key::perWeekText, "perWeekText"},
    {Key::percentOffText, "percentOffText"},
}};
} // namespace

std::string_view stringValue(OfferActivityAttributes::CodingKeys) { return {}; }

std::string_view stringValue(Key key) { return keyNames.at(static_cast<std::size_t>(key)).second; }

std::optional<Key> contentStateKey(std::string_view text) {
  for (const auto& [key, name] : keyNames) {
    if (name == text) return key;
  }
  return std::nullopt;
}

std::optional<Key> contentStateKey(int) { return std::nullopt; }

std::optional<int> intValue(Key) { return std::nullopt; }

void hash(Key key, sys::Hasher& hasher) { hasher.combine(static_cast<std::int64_t>(key)); }

void ContentState::encode(sys::Encoder& encoder) const {
  auto container = encoder.container<Key>();
  container.encode(startedAt, Key::startedAt);
  container.encode(endsAt, Key::endsAt);
  container.encode(perWeekText, Key::perWeekText);
  container.encodeIfPresent(percentOffText, Key::percentOffText);
}

ContentState ContentState::decode(const sys::Decoder& decoder) {
  const auto container = decoder.container<Key>();
  // Braced initialisation evaluates in order, so the first faulty key is the one reported.
  return ContentState{
      container.decode<sys::Date>(Key::startedAt),
      container.decode<sys::Date>(Key::endsAt),
      container.decode<std::string>(Key::perWeekText),
      container.decodeIfPresent<std::string>(Key::percentOffText),
  };
}

bool operator==(const ContentState& a, const ContentState& b) {
  if (a.startedAt != b.startedAt) return false;
  if (a.endsAt != b.endsAt) return false;
  if (!sys::unicode::canonicallyEqual(a.perWeekText, b.perWeekText)) return false;
  if (a.percentOffText.has_value() != b.percentOffText.has_value()) return false;
  return !a.percentOffText || sys::unicode::canonicallyEqual(*a.percentOffText, *b.percentOffText);
}

// Strings are hashed in NFC so that canonically equal records hash alike.
void ContentState::hash(sys::Hasher& hasher) const {
  hasher.combine(startedAt.timeIntervalSinceReferenceDate());
  hasher.combine(endsAt.timeIntervalSinceReferenceDate());
  hasher.combine(std::string_view(sys::unicode::nfc(perWeekText)));
  if (percentOffText) {
    hasher.combine(std::uint8_t{1});
    hasher.combine(std::string_view(sys::unicode::nfc(*percentOffText)));
  } else {
    hasher.combine(std::uint8_t{0});
  }
}

std::uint64_t ContentState::hashValue() const {
  sys::Hasher hasher;
  hash(hasher);
  return hasher.finalize();
}

void OfferActivityAttributes::encode(sys::Encoder& encoder) const {
  (void)encoder.container<CodingKeys>();
}

OfferActivityAttributes OfferActivityAttributes::decode(const sys::Decoder&) { return {}; }

} // namespace offer
