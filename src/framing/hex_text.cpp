/*
 * Writes bytes as upper-case hex and reads hex back, with the caller choosing whether lower-case
 * digits count. Every reader goes through HexDigitValue and every writer through HexDigit, so the
 * accepted digits are decided in one place.
 */
#include "framing/hex_text.h"

#include <algorithm>

#include "framing/character_classes.h"

namespace qorcat::framing {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char c, HexCase accepted) {
  return HexDigitValue(c, accepted) >= 0;
}

// Callers check both characters with IsHexDigit first, because ByteOf does not check them.
std::uint8_t ByteOf(char high, char low, HexCase accepted) {
  return static_cast<std::uint8_t>(HexDigitValue(high, accepted) << 4 |
                                   HexDigitValue(low, accepted));
}

}  // namespace

// Only the low nibble is used, so HexDigit(0x3C) is 'C' and a whole byte can be passed for its low
// digit.
char HexDigit(unsigned value) { return kUpperDigits[value & 0x0F]; }

int HexDigitValue(char c, HexCase accepted) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (accepted == HexCase::kAny && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendHex(std::string& text, std::uint8_t byte) {
  text.push_back(HexDigit(byte >> 4));
  text.push_back(HexDigit(byte));
}

std::string HexText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) AppendHex(text, byte);
  return text;
}

std::string HexText(std::string_view bytes) {
  return HexText(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size()));
}

std::size_t WriteHex(std::span<char> dest,
                     std::span<const std::uint8_t> bytes) {
  // A dest of odd size leaves its last character unwritten: for 4 bytes, a dest of 5 characters
  // takes 2 bytes and gets 4 characters.
  const std::size_t count = std::min(bytes.size(), dest.size() / 2);
  for (std::size_t i = 0; i < count; ++i) {
    dest[2 * i] = HexDigit(bytes[i] >> 4);
    dest[2 * i + 1] = HexDigit(bytes[i]);
  }
  return 2 * count;
}

bool ParseHex(std::string_view text, HexCase accepted,
              std::span<std::uint8_t> dest) {
  // Every character is checked before any byte is written, so dest is untouched on failure. Empty
  // text with an empty dest succeeds.
  if (text.size() != 2 * dest.size() ||
      !std::all_of(text.begin(), text.end(),
                   [accepted](char c) { return IsHexDigit(c, accepted); })) {
    return false;
  }
  for (std::size_t i = 0; i < dest.size(); ++i) {
    dest[i] = ByteOf(text[2 * i], text[2 * i + 1], accepted);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text,
                                                  HexCase accepted) {
  // Odd lengths are refused before allocating. Empty text gives an empty vector, not nothing.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  if (!ParseHex(text, accepted, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace qorcat::framing
