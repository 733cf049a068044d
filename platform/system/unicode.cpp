#include "platform/system/unicode.hpp"

#include <cstdlib>
#include <memory>
#include <utf8proc.h>

namespace platform::system::unicode {

namespace {

const utf8proc_uint8_t* bytes(std::string_view text) { return reinterpret_cast<const utf8proc_uint8_t*>(text.data()); }

// One decoded scalar at `pos`: its value (-1 when the bytes there are not
// UTF-8) and how many bytes it takes (at least 1, so callers always advance).
struct Decoded {
  utf8proc_int32_t scalar;
  std::size_t length;
};

Decoded decodeAt(std::string_view text, std::size_t pos) {
  utf8proc_int32_t scalar = -1;
  const auto read = utf8proc_iterate(bytes(text) + pos, static_cast<utf8proc_ssize_t>(text.size() - pos), &scalar);
  if (read <= 0) return {-1, 1};
  return {scalar, static_cast<std::size_t>(read)};
}

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

} // namespace

bool isValidUTF8(std::string_view text) { return !firstInvalidUTF8(text); }

StrongDirection firstStrongDirection(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeAt(text, pos);
    pos += d.length;
    if (d.scalar < 0) continue;
    switch (utf8proc_get_property(d.scalar)->bidi_class) {
    case UTF8PROC_BIDI_CLASS_L: return StrongDirection::leftToRight;
    case UTF8PROC_BIDI_CLASS_R:
    case UTF8PROC_BIDI_CLASS_AL: return StrongDirection::rightToLeft;
    default: break;
    }
  }
  return StrongDirection::none;
}

std::optional<std::size_t> firstInvalidUTF8(std::string_view text) {
  // utf8proc_iterate refuses overlong forms, surrogates and values past U+10FFFF.
  for (std::size_t pos = 0; pos < text.size();) {
    // ASCII needs no decoding, and is nearly all of what passes through here.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded d = decodeAt(text, pos);
    if (d.scalar < 0) return pos;
    pos += d.length;
  }
  return std::nullopt;
}

std::string repairedUTF8(std::string_view text) {
  auto bad = firstInvalidUTF8(text);
  if (!bad) return std::string(text);
  std::string out(text.substr(0, *bad));
  for (std::size_t pos = *bad; pos < text.size();) {
    const Decoded d = decodeAt(text, pos);
    if (d.scalar < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

std::string escapedForDisplay(std::string_view text, bool keepLineBreaks) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    const Decoded d = byte < 0x80 ? Decoded{byte, 1} : decodeAt(text, pos);
    if (d.scalar < 0) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      const auto c = static_cast<char32_t>(d.scalar);
      const bool lineBreak = c == '\n' || c == '\t';
      const bool steers = (c < 0x20 && !(keepLineBreaks && lineBreak)) || (c >= 0x7F && c <= 0x9F) ||
                          (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
      if (steers) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
          out += hex[(c >> shift) & 0xF];
      } else {
        out.append(text.substr(pos, d.length));
      }
    }
    pos += d.length;
  }
  return out;
}

bool isWhitespaceOrNewline(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_ZS:
  case UTF8PROC_CATEGORY_ZL:
  case UTF8PROC_CATEGORY_ZP: return true;
  default: return false;
  }
}

std::string trimmingWhitespacesAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0; // one past the last byte that stays
  bool seenKept = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeAt(text, pos);
    // A byte that is not UTF-8 is no whitespace, so it is kept.
    const bool space = d.scalar >= 0 && isWhitespaceOrNewline(static_cast<char32_t>(d.scalar));
    if (!space) {
      if (!seenKept) begin = pos;
      seenKept = true;
      end = pos + d.length;
    }
    pos += d.length;
  }
  if (!seenKept) return {};
  return std::string(text.substr(begin, end - begin));
}

std::optional<char32_t> onlyInvisible(std::string_view text) {
  std::optional<char32_t> first;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeAt(text, pos);
    pos += d.length;
    if (d.scalar < 0) return std::nullopt;
    const auto c = static_cast<char32_t>(d.scalar);
    if (isWhitespaceOrNewline(c)) continue;
    if (utf8proc_category(d.scalar) != UTF8PROC_CATEGORY_CF) return std::nullopt;
    if (!first) first = c;
  }
  return first;
}

std::optional<ClusterMatch> firstCluster(std::string_view text, std::string_view character) {
  if (character.empty()) return std::nullopt;
  std::size_t clusterStart = 0;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decodeAt(text, pos);
    // UAX #29: a break before this scalar ends the cluster that started at
    // clusterStart. Undecodable bytes stand alone as their own clusters.
    const bool breakHere =
        pos != 0 && (previous < 0 || d.scalar < 0 || utf8proc_grapheme_break_stateful(previous, d.scalar, &state));
    if (breakHere) {
      if (text.substr(clusterStart, pos - clusterStart) == character)
        return ClusterMatch{clusterStart, pos - clusterStart};
      clusterStart = pos;
    }
    if (d.scalar < 0) state = 0; // the next scalar starts afresh, as after any break
    previous = d.scalar;
    pos += d.length;
  }
  if (clusterStart < text.size() && text.substr(clusterStart) == character) {
    return ClusterMatch{clusterStart, text.size() - clusterStart};
  }
  return std::nullopt;
}

std::string nfc(std::string_view text) {
  if (text.empty()) return {};
  utf8proc_uint8_t* out = nullptr;
  const auto length = utf8proc_map(bytes(text), static_cast<utf8proc_ssize_t>(text.size()), &out,
                                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
  // Not UTF-8 (outside this module's contract): leave the bytes as they are
  // rather than lose them.
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return nfc(a) == nfc(b);
}

} // namespace platform::system::unicode
