// The session-key generator: the linear congruential generator of the
// classic Windows C runtime (state = state * 214013 + 2531011 modulo 2^32,
// each draw (state >> 16) & 0x7FFF). The library keeps its own instance
// instead of calling the C library's srand and rand, which would disturb
// the host program's random sequence and differ between C libraries; the
// same seed gives the same draws on every platform.
#pragma once

#include <cstdint>

namespace qorcat::signature {

class CrtRandom {
 public:
  explicit constexpr CrtRandom(std::uint32_t seed) : state_(seed) {}

  // The next value, 0 to 0x7FFF.
  constexpr int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_;
};

}  // namespace qorcat::signature
