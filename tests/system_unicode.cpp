#include "platform/system/unicode.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

namespace {

namespace unicode = platform::system::unicode;
using unicode::ClusterMatch;

TEST(UnicodeValidation, AcceptsWellFormedAndRefusesMalformedUTF8) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9", true},
      {"\xf0\x9f\x91\x8d", true},     // U+1F44D, four bytes
      {"\xf4\x8f\xbf\xbf", true},     // U+10FFFF, the last scalar
      {std::string("a\0b", 3), true}, // NUL is a scalar like any other
      {"\xc0\xaf", false},            // overlong "/"
      {"\xe0\x80\xaf", false},        // overlong, three bytes
      {"\xed\xa0\x80", false},        // surrogate U+D800
      {"\xf4\x90\x80\x80", false},    // U+110000
      {"\x80", false},                // lone continuation byte
      {"\xe2\x82", false},            // truncated
      {"ok\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::isValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(UnicodeWhitespace, TrimsTheWhitespaceAndNewlineSetFromBothEnds) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"  hello  ", "hello"},
      {"\t\n\r\v\fhello\n", "hello"},
      {"\xc2\xa0hello\xc2\xa0", "hello"},                                 // U+00A0 NO-BREAK SPACE (Zs)
      {"\xe2\x80\xa8hello\xe2\x80\xa9", "hello"},                         // U+2028 / U+2029 (Zl, Zp)
      {"\xc2\x85hello\xc2\x85", "hello"},                                 // U+0085 NEXT LINE
      {"\xe3\x80\x80hello", "hello"},                                     // U+3000 IDEOGRAPHIC SPACE
      {" a\tb\nc ", "a\tb\nc"},                                           // inner ones stay
      {"\xe2\x80\x8bhello\xe2\x80\x8b", "\xe2\x80\x8bhello\xe2\x80\x8b"}, // U+200B is Cf, not space
      {" \t\n ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::trimmingWhitespacesAndNewlines(c.text), c.trimmed)
        << testing::PrintToString(std::string(c.text));
  }
}

TEST(UnicodeWhitespace, ClassifiesScalars) {
  for (char32_t c : {U'\t', U'\n', U'\r', U'\v', U'\f', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2007', U'\u2028',
                     U'\u2029', U'\u202F', U'\u3000'}) {
    EXPECT_TRUE(unicode::isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\0', U'\u0008', U'\u000E', U'\u200B', U'\u2060', U'\uFEFF', char32_t{0x110000}}) {
    EXPECT_FALSE(unicode::isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
  }
}

TEST(UnicodeClusters, FindsTheFirstClusterThatIsExactlyTheCharacter) {
  const struct {
    const char* text;
    const char* character;
    std::optional<ClusterMatch> expected;
  } cases[] = {
      {"50%", "%", ClusterMatch{2, 1}},
      {"100%%", "%", ClusterMatch{3, 1}},
      {"  %d", "%", ClusterMatch{2, 1}},
      // "%" + U+0301 COMBINING ACUTE is one cluster, and not "%".
      {"50%\xcc\x81 off", "%", std::nullopt},
      {"%\xcc\x81 then %", "%", ClusterMatch{9, 1}},
      {"a%\xcc\x81", "%\xcc\x81", ClusterMatch{1, 3}},
      // U+1F44D U+1F3FD (thumbs up, skin tone) is one cluster of eight bytes.
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd%", "%", ClusterMatch{8, 1}},
      // Regional indicators pair up from the start (GB12/13): US then FR.
      {"\xf0\x9f\x87\xba\xf0\x9f\x87\xb8\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
       ClusterMatch{8, 8}},
      {"\xf0\x9f\x87\xba\xf0\x9f\x87\xb8\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", "\xf0\x9f\x87\xb8\xf0\x9f\x87\xab",
       std::nullopt},
      {"\r\n", "\n", std::nullopt}, // CR LF is one cluster
      {"e\xcc\x81", "e", std::nullopt},
      {"abc", "bc", std::nullopt}, // two clusters are no character
      {"abc", "", std::nullopt},
      {"", "%", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " / " +
                 testing::PrintToString(std::string(c.character)));
    const auto found = unicode::firstCluster(c.text, c.character);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->offset, c.expected->offset);
      EXPECT_EQ(found->length, c.expected->length);
    }
  }
}

TEST(UnicodeNormalization, CanonicallyEquivalentTextIsEqualAndNormalisesAlike) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"\xc3\xa9", "e\xcc\x81", true},                    // U+00E9 vs e + U+0301
      {"\xe2\x84\xab", "A\xcc\x8a", true},                // U+212B ANGSTROM SIGN vs A + ring
      {"\xc3\x85", "\xe2\x84\xab", true},                 // U+00C5 vs U+212B
      {"q\xcc\x87\xcc\xa3", "q\xcc\xa3\xcc\x87", true},   // combining marks reordered
      {"\xea\xb0\x80", "\xe1\x84\x80\xe1\x85\xa1", true}, // Hangul syllable vs jamo
      {"\xc3\xa9", "e", false},
      {"\xef\xac\x81", "fi", false}, // U+FB01 is only compatibility-equal
      {"e\xcc\x81\xcc\xa3", "e\xcc\xa3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.a)) + " / " + testing::PrintToString(std::string(c.b)));
    EXPECT_EQ(unicode::canonicallyEqual(c.a, c.b), c.equal);
    EXPECT_EQ(unicode::nfc(c.a) == unicode::nfc(c.b), c.equal);
  }
  EXPECT_EQ(unicode::nfc("e\xcc\x81"), "\xc3\xa9");
  EXPECT_EQ(unicode::nfc("\xe2\x84\xab"), "\xc3\x85");
  EXPECT_EQ(unicode::nfc(std::string("a\0b", 3)), std::string("a\0b", 3));
}

} // namespace
