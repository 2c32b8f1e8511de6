// Single DES (FIPS 46-3) on one 8-byte block under an 8-byte key, written
// here so that the library does not need libcrypto's legacy provider.
//
// Bit 1 of the standard is the most significant bit of the first byte. The
// least significant bit of each key byte (the parity bit) is ignored: it is
// neither checked nor corrected, and no weak-key check is made.
//
// Every call derives the round keys from the key afresh and keeps them, and
// the two halves of the block, on its own stack: calls may run on any
// thread at the same time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qorcat::signature {

inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr std::size_t kDesKeySize = 8;
using DesKey = std::array<std::uint8_t, kDesKeySize>;

// Values of DesBlock's direction: a low byte of 1 encrypts, anything else
// decrypts.
inline constexpr int kDesEncrypt = 1;
inline constexpr int kDesDecrypt = 0;

// Writes the transformed input to output. input is read completely before
// output is written, so both may be the same bytes.
void DesBlock(int direction, std::span<const std::uint8_t, kDesBlockSize> input,
              std::span<const std::uint8_t, kDesKeySize> key,
              std::span<std::uint8_t, kDesBlockSize> output);

}  // namespace qorcat::signature
