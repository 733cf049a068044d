#pragma once

#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"
#include "platform/system/hasher.hpp"
#include "platform/system/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace offer {

// The kind of activity; it carries no data of its own.
struct OfferActivityAttributes {
  // How the platform names the type, e.g. in a push that starts an activity.
  static constexpr std::string_view typeName = "OfferActivityAttributes";

  // No member: no string or integer maps to a key.
  enum class CodingKeys {};

  // Everything the extension learns about the offer. No invariant is enforced:
  // the views deal with inverted dates and blank texts themselves.
  struct ContentState {
    enum class CodingKeys : std::uint8_t { startedAt, endsAt, perWeekText, percentOffText };

    platform::system::Date startedAt;
    platform::system::Date endsAt;
    std::string perWeekText;
    std::optional<std::string> percentOffText = std::nullopt;

    // The fields, once, in coding order: each key, its name and its member.
    // Coding, the key names, == and the hash are all read from here.
    static constexpr auto fields() {
      using platform::system::field;
      using K = CodingKeys;
      return std::tuple{field(K::startedAt, "startedAt", &ContentState::startedAt),
                        field(K::endsAt, "endsAt", &ContentState::endsAt),
                        field(K::perWeekText, "perWeekText", &ContentState::perWeekText),
                        field(K::percentOffText, "percentOffText", &ContentState::percentOffText)};
    }

    void encode(platform::system::Encoder& encoder) const { platform::system::encodeFields(*this, encoder, fields()); }
    static ContentState decode(const platform::system::Decoder& decoder) {
      return platform::system::decodeFields<ContentState>(decoder, fields());
    }

    // Texts compare by canonical equivalence; absent differs from empty.
    friend bool operator==(const ContentState& a, const ContentState& b) {
      return platform::system::sameFields(a, b, fields());
    }
    // Hashable, as the platform's activity content is: equal states hash alike.
    void hash(platform::system::Hasher& hasher) const { platform::system::hashFields(*this, hasher, fields()); }
    std::uint64_t hashValue() const;
  };

  void encode(platform::system::Encoder& encoder) const;
  static OfferActivityAttributes decode(const platform::system::Decoder& decoder);
};

using ContentState = OfferActivityAttributes::ContentState;

std::string_view stringValue(OfferActivityAttributes::CodingKeys key);
std::string_view stringValue(ContentState::CodingKeys key);

// The key whose string value is exactly `text`; letter case counts.
std::optional<ContentState::CodingKeys> contentStateKey(std::string_view text);
// Keys have no integer values, so this is always absent.
std::optional<ContentState::CodingKeys> contentStateKey(int value);
std::optional<int> intValue(ContentState::CodingKeys key);
// Feeds the key's member index.
void hash(ContentState::CodingKeys key, platform::system::Hasher& hasher);

} // namespace offer
