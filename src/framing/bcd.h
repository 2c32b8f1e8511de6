// Packed BCD: one byte holds two decimal digits, tens in the high nibble.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qorcat::framing {

// value 0..99; 37 gives 0x37.
std::uint8_t EncodeBcd(int value);

// Reads the byte's hexadecimal digits as decimal, stopping at the first
// digit above 9: 0x95 gives 95, 0x05 gives 5, 0x1A gives 1, 0xA1 gives 0.
int DecodeBcd(std::uint8_t byte);

// A four-digit length 0..9999 as two BCD bytes (n / 100, then n % 100).
void StoreBcdLength(int length, std::span<std::uint8_t, 2> digits);

// The four-digit length held in two BCD bytes.
int ReadBcdLength(std::span<const std::uint8_t, 2> digits);

// The same, but nothing unless all four digits are decimal (0x1A is not
// read as 1): for checking a frame rather than reading it the way the
// host does.
std::optional<int> ReadDecimalBcdLength(
    std::span<const std::uint8_t, 2> digits);

}  // namespace qorcat::framing
