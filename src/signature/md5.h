// MD5 message digest (RFC 1321). A digest runs as Md5Init, any number of
// Md5Update calls and Md5Final; any split of the input over the updates
// gives the same digest. Plain C++ with no library behind it, so every
// platform computes the same digest the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qorcat::signature {

inline constexpr std::size_t kMd5Size = 16;
inline constexpr std::size_t kMd5BlockSize = 64;
using Md5Digest = std::array<std::uint8_t, kMd5Size>;

// The state of one running digest.
struct Md5Context {
  // Bytes absorbed so far (the message length is taken modulo 2^64 bits).
  std::uint64_t byteCount = 0;
  // The chaining words A, B, C, D.
  std::array<std::uint32_t, 4> chaining{};
  // Bytes of the current, incomplete 64-byte block.
  std::array<std::uint8_t, kMd5BlockSize> pending{};
  // Whether Md5Init started this digest (and Md5Final has not ended it).
  bool started = false;
};

// Starts (or restarts) a digest: nothing absorbed yet.
void Md5Init(Md5Context& context);

// Absorbs data; empty data changes nothing.
void Md5Update(Md5Context& context, std::span<const std::uint8_t> data);

// Pads, absorbs the bit count and writes the digest (A, B, C, D, each least
// significant byte first). Returns false, with the digest zeroed, when the
// context was not started. The context must be started again before the
// next digest.
[[nodiscard]] bool Md5Final(Md5Context& context,
                            std::span<std::uint8_t, kMd5Size> digest);

}  // namespace qorcat::signature
