#include "platform/system/hasher.hpp"

#include <array>
#include <bit>
#include <random>

namespace platform::system {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;
};

SipState initialState(std::uint64_t k0, std::uint64_t k1) {
  // "somepseudorandomlygeneratedbytes", as in the SipHash paper.
  return {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
}

void sipRound(SipState& s) {
  s.v0 += s.v1;
  s.v1 = std::rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = std::rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = std::rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = std::rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = std::rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = std::rotl(s.v2, 32);
}

void absorb(SipState& s, std::uint64_t m, int rounds) {
  s.v3 ^= m;
  for (int i = 0; i < rounds; ++i)
    sipRound(s);
  s.v0 ^= m;
}

// The last word carries the message length's low byte in its top byte.
std::uint64_t finish(SipState s, std::uint64_t tail, std::uint64_t length, int compressionRounds,
                     int finalizationRounds) {
  absorb(s, tail | (length << 56), compressionRounds);
  s.v2 ^= 0xff;
  for (int i = 0; i < finalizationRounds; ++i)
    sipRound(s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t loadLittleEndian(const std::byte* p) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i)
    word = (word << 8) | std::to_integer<std::uint64_t>(p[i]);
  return word;
}

constexpr int hasherCompressionRounds = 1;
constexpr int hasherFinalizationRounds = 3;

struct ProcessKey {
  std::uint64_t k0, k1;
};

// One key for the whole process, so equal values hash alike in every Hasher;
// a function-local static makes the first use thread-safe.
const ProcessKey& processKey() {
  static const ProcessKey key = [] {
    std::random_device source;
    auto word = [&source] {
      std::uint64_t value = 0;
      for (int i = 0; i < 2; ++i)
        value = (value << 32) | static_cast<std::uint32_t>(source());
      return value;
    };
    const std::uint64_t k0 = word();
    const std::uint64_t k1 = word();
    return ProcessKey{k0, k1};
  }();
  return key;
}

} // namespace

Hasher::Hasher() : Hasher(processKey().k0, processKey().k1) {}

Hasher::Hasher(std::uint64_t key0, std::uint64_t key1) {
  const SipState s = initialState(key0, key1);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void Hasher::compress(std::uint64_t m) {
  SipState s{v0_, v1_, v2_, v3_};
  absorb(s, m, hasherCompressionRounds);
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void Hasher::combine(std::span<const std::byte> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  // Top up a partial word first, so the rest can go a word at a time.
  while (tailBytes_ != 0 && i < bytes.size()) {
    tail_ |= std::to_integer<std::uint64_t>(bytes[i++]) << (8 * tailBytes_);
    if (++tailBytes_ == 8) {
      compress(tail_);
      tail_ = 0;
      tailBytes_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8)
    compress(loadLittleEndian(bytes.data() + i));
  for (; i < bytes.size(); ++i)
    tail_ |= std::to_integer<std::uint64_t>(bytes[i]) << (8 * tailBytes_++);
}

void Hasher::combine(std::uint8_t byte) {
  const std::byte b{byte};
  combine(std::span<const std::byte>(&b, 1));
}

void Hasher::combine(std::uint64_t value) {
  // Little-endian on every host, so a value hashes the same everywhere.
  std::array<std::byte, 8> bytes{};
  for (std::size_t i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::byte>(value >> (8 * i));
  combine(std::span<const std::byte>(bytes));
}

void Hasher::combine(std::int64_t value) { combine(static_cast<std::uint64_t>(value)); }

void Hasher::combine(double value) {
  // -0.0 == 0.0, so both must feed the same bits.
  if (value == 0) value = 0;
  combine(std::bit_cast<std::uint64_t>(value));
}

void Hasher::combine(std::string_view text) {
  combine(std::as_bytes(std::span<const char>(text.data(), text.size())));
  combine(static_cast<std::uint64_t>(text.size()));
}

std::uint64_t Hasher::finalize() const {
  return finish(SipState{v0_, v1_, v2_, v3_}, tail_, length_, hasherCompressionRounds, hasherFinalizationRounds);
}

namespace detail {

std::uint64_t sipHash(int compressionRounds, int finalizationRounds, std::uint64_t key0, std::uint64_t key1,
                      std::span<const std::byte> message) {
  SipState s = initialState(key0, key1);
  std::size_t i = 0;
  for (; i + 8 <= message.size(); i += 8)
    absorb(s, loadLittleEndian(message.data() + i), compressionRounds);
  std::uint64_t tail = 0;
  for (std::size_t shift = 0; i < message.size(); ++i, shift += 8)
    tail |= std::to_integer<std::uint64_t>(message[i]) << shift;
  return finish(s, tail, message.size(), compressionRounds, finalizationRounds);
}

} // namespace detail

} // namespace platform::system
