/*
 * Converts bytes to and from uppercase hexadecimal. A lenient converter reads the library's own
 * text, and a strict parser checks the length and every character before it writes anything.
 */
#include "signature/hex_text.h"

#include <algorithm>

namespace qorcat::signature {
namespace {

char HexDigit(unsigned value) {
  // Adding 0x30 maps 0-9 to "0"-"9", and adding 0x37 maps 10-15 to "A"-"F"; for example, 11 gives
  // 0x42, "B".
  return static_cast<char>(value < 10 ? value + 0x30 : value + 0x37);
}

unsigned DigitValue(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code <= 0x39 ? code - 0x30u : code - 0x37u;
}

bool IsUpperHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::size_t BytesToHex(std::span<char> dest,
                       std::span<const std::uint8_t> src) {
  // When dest has an odd size, its last character is left unwritten.
  const std::size_t count = std::min(src.size(), dest.size() / 2);
  for (std::size_t i = 0; i < count; ++i) {
    dest[2 * i] = HexDigit(src[i] >> 4);
    dest[2 * i + 1] = HexDigit(src[i] & 0x0F);
  }
  return 2 * count;
}

std::size_t HexToBytes(std::span<const char> text,
                       std::span<std::uint8_t> dest) {
  const std::size_t count = std::min(dest.size(), text.size() / 2);
  for (std::size_t i = 0; i < count; ++i) {
    dest[i] = static_cast<std::uint8_t>(DigitValue(text[2 * i]) * 16 +
                                        DigitValue(text[2 * i + 1]));
  }
  return count;
}

bool ParseUpperHex(std::span<const char> text, std::span<std::uint8_t> dest) {
  if (text.size() != 2 * dest.size() ||
      !std::all_of(text.begin(), text.end(), IsUpperHexDigit)) {
    return false;
  }
  // Validation has passed, so this converts exactly dest.size() bytes.
  HexToBytes(text, dest);
  return true;
}

}  // namespace qorcat::signature
