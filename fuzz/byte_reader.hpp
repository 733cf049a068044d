#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Turns the fuzzer's bytes into choices: numbers, flags, picks from a list,
// strings. Running out of bytes reads zeros, so every input is a valid plan.
namespace fuzz {

class ByteReader {
public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint64_t bits(int count) {
    std::uint64_t out = 0;
    for (int i = 0; i < count; i += 8)
      out = (out << 8) | next();
    return count >= 64 ? out : out & ((std::uint64_t{1} << count) - 1);
  }
  bool flag() { return (next() & 1) != 0; }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(bits(32) % n); }
  template <class T, std::size_t N> const T& pick(const T (&options)[N]) { return options[below(N)]; }
  // Any double, the awkward ones often: ±0, subnormals, the extremes, huge
  // and tiny exponents, and plain values near the instants that matter.
  double number(double around) {
    switch (below(8)) {
    case 0: return around + static_cast<double>(static_cast<std::int32_t>(bits(32))) / 16;
    case 1: {
      const double extremes[] = {0.0,
                                 -0.0,
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 1e300,
                                 -1e300,
                                 1e15,
                                 -1e15,
                                 9.2233720368547758e18,
                                 around};
      return pick(extremes);
    }
    default: {
      const std::uint64_t raw = bits(64);
      double d = 0;
      std::memcpy(&d, &raw, sizeof d);
      // JSON has no NaN or infinity; the decoder never sees them.
      return d == d && d - d == 0 ? d : around;
    }
    }
  }
  std::string bytes(std::size_t most) {
    const std::size_t length = below(most + 1);
    std::string out;
    for (std::size_t i = 0; i < length && left() > 0; ++i)
      out += static_cast<char>(next());
    return out;
  }
  std::size_t left() const { return size_ - at_; }

private:
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

} // namespace fuzz
