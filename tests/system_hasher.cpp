#include "platform/system/hasher.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace {

using platform::system::Hasher;
namespace detail = platform::system::detail;

// Bytes 00 01 02 … (count - 1), the message the SipHash paper's vectors use.
std::vector<std::byte> counting(std::size_t count) {
  std::vector<std::byte> bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::byte>(i);
  return bytes;
}

std::uint64_t hashOnce(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes) {
  Hasher hasher(k0, k1);
  hasher.combine(bytes);
  return hasher.finalize();
}

// Key 00 01 … 0f read as two little-endian words.
constexpr std::uint64_t paperKey0 = 0x0706050403020100ULL;
constexpr std::uint64_t paperKey1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, RoundsReproduceThePublishedSipHash24Vectors) {
  const struct {
    std::size_t length;
    std::uint64_t expected;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},
      {15, 0xa129ca6149be45e5ULL}, // the paper's worked example
      {63, 0x958a324ceb064572ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::sipHash(2, 4, paperKey0, paperKey1, counting(c.length)), c.expected) << c.length;
  }
}

// These were computed with an independent SipHash-1-3: CPython 3.11's bytes
// hash (sys.hash_info.algorithm == "siphash13"). PYTHONHASHSEED=0 keys it with
// zeros; PYTHONHASHSEED=1 with the two words below.
TEST(Hasher, MatchesIndependentSipHash13Vectors) {
  const struct {
    std::uint64_t k0, k1;
    std::size_t length;
    std::uint64_t expected;
  } cases[] = {
      {0, 0, 8, 16921169381604339434ULL},
      {0, 0, 15, 17514137373579004394ULL},
      {0, 0, 64, 8493894268803903686ULL},
      {0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL, 8, 13886132150625426689ULL},
      {0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL, 15, 0xfa87985f39e97a53ULL},
      {0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL, 64, 0x7e644b6edc375dc8ULL},
  };
  for (const auto& c : cases) {
    const auto message = counting(c.length);
    EXPECT_EQ(hashOnce(c.k0, c.k1, message), c.expected) << c.length;
    EXPECT_EQ(detail::sipHash(1, 3, c.k0, c.k1, message), c.expected) << c.length;
  }
}

TEST(Hasher, StreamingInAnyChunkingGivesTheSameValue) {
  const auto message = counting(41);
  const std::uint64_t whole = hashOnce(paperKey0, paperKey1, message);
  const std::span<const std::byte> all(message);
  for (std::size_t split = 0; split <= message.size(); ++split) {
    for (std::size_t split2 = split; split2 <= message.size(); split2 += 3) {
      Hasher hasher(paperKey0, paperKey1);
      hasher.combine(all.first(split));
      hasher.combine(all.subspan(split, split2 - split));
      hasher.combine(all.subspan(split2));
      ASSERT_EQ(hasher.finalize(), whole) << split << "," << split2;
    }
  }
  Hasher byteByByte(paperKey0, paperKey1);
  for (std::byte b : message)
    byteByByte.combine(std::to_integer<std::uint8_t>(b));
  EXPECT_EQ(byteByByte.finalize(), whole);
}

TEST(Hasher, FinalizeLeavesTheStreamOpen) {
  const auto message = counting(20);
  const std::span<const std::byte> all(message);
  Hasher hasher(paperKey0, paperKey1);
  hasher.combine(all.first(5));
  EXPECT_EQ(hasher.finalize(), hasher.finalize());
  hasher.combine(all.subspan(5));
  EXPECT_EQ(hasher.finalize(), hashOnce(paperKey0, paperKey1, message));
}

TEST(Hasher, IntegersFeedTheirLittleEndianBytes) {
  Hasher asWord(1, 2);
  asWord.combine(std::uint64_t{0x0706050403020100ULL});
  Hasher asSigned(1, 2);
  asSigned.combine(std::int64_t{0x0706050403020100LL});
  EXPECT_EQ(asWord.finalize(), hashOnce(1, 2, counting(8)));
  EXPECT_EQ(asSigned.finalize(), asWord.finalize());
}

TEST(Hasher, EqualValuesHashAlikeAndFramingSeparatesStrings) {
  auto hashDouble = [](double value) {
    Hasher hasher(1, 2);
    hasher.combine(value);
    return hasher.finalize();
  };
  EXPECT_EQ(hashDouble(-0.0), hashDouble(0.0));
  EXPECT_NE(hashDouble(1.0), hashDouble(-1.0));

  auto hashPair = [](std::string_view a, std::string_view b) {
    Hasher hasher(1, 2);
    hasher.combine(a);
    hasher.combine(b);
    return hasher.finalize();
  };
  EXPECT_NE(hashPair("ab", "c"), hashPair("a", "bc"));
  EXPECT_EQ(hashPair("ab", "c"), hashPair("ab", "c"));
}

TEST(Hasher, DefaultHashersShareTheProcessKey) {
  Hasher a;
  Hasher b;
  a.combine(std::string_view("offer"));
  b.combine(std::string_view("offer"));
  EXPECT_EQ(a.finalize(), b.finalize());
}

} // namespace
