#pragma once

#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"
#include "platform/system/hasher.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    std::optional<std::string> percentOffText;

    void encode(platform::system::Encoder& encoder) const;
    static ContentState decode(const platform::system::Decoder& decoder);

    // Texts compare by canonical equivalence; absent differs from empty.
    friend bool operator==(const ContentState& a, const ContentState& b);
    void hash(platform::system::Hasher& hasher) const;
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
