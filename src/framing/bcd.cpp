/*
 * Converts integers to and from packed BCD bytes and reads two-byte BCD lengths either leniently,
 * as the host does, or strictly.
 */
#include "framing/bcd.h"

namespace qorcat::framing {

std::uint8_t EncodeBcd(int value) {
  // Only the last two decimal digits survive: 137 gives 0x37.
  return static_cast<std::uint8_t>((value / 10 % 10) * 16 + value % 10);
}

int DecodeBcd(std::uint8_t byte) {
  const int high = byte >> 4;
  const int low = byte & 0x0F;
  // A low nibble above 9 with no tens gives 0: 0x0B gives 0.
  if (high == 0) return low <= 9 ? low : 0;
  if (high > 9) return 0;
  return low <= 9 ? high * 10 + low : high;
}

void StoreBcdLength(int length, std::span<std::uint8_t, 2> digits) {
  // 4321 gives 0x43, then 0x21.
  digits[0] = EncodeBcd(length / 100);
  digits[1] = EncodeBcd(length % 100);
}

int ReadBcdLength(std::span<const std::uint8_t, 2> digits) {
  return DecodeBcd(digits[0]) * 100 + DecodeBcd(digits[1]);
}

std::optional<int> ReadDecimalBcdLength(
    std::span<const std::uint8_t, 2> digits) {
  for (const std::uint8_t byte : digits) {
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
  }
  return ReadBcdLength(digits);
}

}  // namespace qorcat::framing
