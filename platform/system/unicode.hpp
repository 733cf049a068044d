#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Unicode text operations on UTF-8 strings. Inputs are assumed valid UTF-8
// (the coder rejects anything else before it reaches a record).
namespace platform::system::unicode {

bool isValidUTF8(std::string_view text);

// Where the first byte that is not part of a UTF-8 scalar lies, if any.
std::optional<std::size_t> firstInvalidUTF8(std::string_view text);

// The text with each byte that is not part of a UTF-8 scalar replaced by
// U+FFFD, as a decoder that must go on would show it; valid text is unchanged.
std::string repairedUTF8(std::string_view text);

// The text as it may be shown on a terminal or in a one-line message: each
// byte that is not UTF-8 as \xNN, and each scalar that would steer the
// terminal instead of being shown as \uXXXX: the C0 and C1 controls, DEL and
// the bidirectional embeddings, overrides and isolates (which could make a
// line read in another order). Newlines and tabs stay when `keepLineBreaks`.
std::string escapedForDisplay(std::string_view text, bool keepLineBreaks = false);

// The platform's CharacterSet.whitespacesAndNewlines: general category Z
// (Zs, Zl, Zp), U+0009…U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);

// Removes that set's characters from both ends; inner characters stay.
std::string trimmingWhitespacesAndNewlines(std::string_view text);

// A text that holds nothing but whitespace and format characters (general
// category Cf: U+200B, U+2060, U+FEFF, …), at least one of them: the first
// of those format characters. Such a text draws as nothing, and trimming
// leaves it as it is. None for any other text.
std::optional<char32_t> onlyInvisible(std::string_view text);

// Byte offset of the first extended grapheme cluster (UAX #29) that is exactly
// `character` (itself one cluster), and its length in bytes. A "%" followed
// by a combining mark is a different cluster, so it does not match.
struct ClusterMatch {
  std::size_t offset;
  std::size_t length;
};
std::optional<ClusterMatch> firstCluster(std::string_view text, std::string_view character);

// Unicode canonical equivalence: equal after NFC normalisation.
// The direction of the first character with a strong direction of its own
// (a letter of a script), as the bidirectional algorithm finds a
// paragraph's; none when there is none (digits, signs, spaces only).
enum class StrongDirection { none, leftToRight, rightToLeft };
StrongDirection firstStrongDirection(std::string_view text);

std::string nfc(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace platform::system::unicode
