#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::system {

// SipHash-1-3 over a streamed byte sequence, keyed once per process from a
// random source, so hash values differ from run to run and nothing may store one.
class Hasher {
public:
  Hasher();
  // For tests that need known vectors.
  Hasher(std::uint64_t key0, std::uint64_t key1);

  void combine(std::span<const std::byte> bytes);
  void combine(std::uint8_t byte);
  void combine(std::uint64_t value);
  void combine(std::int64_t value);
  // Hashes the bit pattern, with -0.0 folded into 0.0 so equal values hash alike.
  void combine(double value);
  // The bytes, then their length, so ("ab","c") and ("a","bc") differ.
  void combine(std::string_view text);

  std::uint64_t finalize() const;

private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t tailBytes_ = 0;
  std::uint64_t length_ = 0;
};

namespace detail {
// SipHash-c-d of a whole message, on the same rounds the Hasher streams with
// (c = 1, d = 3); other round counts exist so the published SipHash-2-4
// vectors can check those rounds.
std::uint64_t sipHash(int compressionRounds, int finalizationRounds, std::uint64_t key0, std::uint64_t key1,
                      std::span<const std::byte> message);
} // namespace detail

} // namespace platform::system
