/*
 * Decodes standard base64 through a 256-entry table, built at compile time, that maps each
 * alphabet character to its 6-bit value and every other byte to kNotInAlphabet. DecodeBase64
 * gathers four values at a time, skipping CR and LF, and turns each full group into three bytes,
 * dropping one byte per '='. Base64StartsWith decodes only the first group and compares its first
 * two bytes.
 */
#include "base64.h"

#include <array>
#include <cstddef>

namespace gztk {
namespace {

constexpr int kNotInAlphabet = -1;
constexpr std::size_t kGroupSize = 4;
constexpr std::size_t kMaxPadding = 2;

constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  table.fill(kNotInAlphabet);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr std::array<int, 256> kDecodeTable = MakeDecodeTable();

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // Three bytes per four characters: 8 characters reserve 6 bytes.
  bytes.reserve(text.size() / kGroupSize * 3);
  std::array<int, kGroupSize> group{};
  std::size_t filled = 0;
  std::size_t padding = 0;
  std::size_t groups = 0;
  for (const char c : text) {
    if (IsLineBreak(c)) continue;
    // Nothing may follow the group that the padding closed.
    if (padding > 0 && filled == 0) return std::nullopt;
    if (c == '=') {
      // Padding stands only for the last one or two characters of a group.
      if (filled < kGroupSize - kMaxPadding) return std::nullopt;
      ++padding;
      group[filled++] = 0;
    } else {
      const int value = kDecodeTable[static_cast<unsigned char>(c)];
      // An alphabet character after '=' is rejected, as in "QQ=A".
      if (value == kNotInAlphabet || padding > 0) return std::nullopt;
      group[filled++] = value;
    }
    if (filled < kGroupSize) continue;
    // Example: "TWFu" gives the values 19, 22, 5 and 46, so bits is 0x4D616E and the bytes are
    // "Man".
    const std::uint32_t bits = static_cast<std::uint32_t>(group[0]) << 18 |
                               static_cast<std::uint32_t>(group[1]) << 12 |
                               static_cast<std::uint32_t>(group[2]) << 6 |
                               static_cast<std::uint32_t>(group[3]);
    const std::array<std::uint8_t, 3> decoded = {
        static_cast<std::uint8_t>(bits >> 16),
        static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    // Each '=' drops one trailing byte, so "QQ==" yields a single byte.
    bytes.insert(bytes.end(), decoded.begin(), decoded.end() - padding);
    filled = 0;
    ++groups;
  }
  // Empty text, text of line breaks only, or a partial last group is rejected.
  if (filled != 0 || groups == 0) return std::nullopt;
  return bytes;
}

bool Base64StartsWith(std::string_view text, std::uint8_t first,
                      std::uint8_t second) {
  std::array<int, kGroupSize> group{};
  std::size_t filled = 0;
  for (std::size_t at = 0; at < text.size() && filled < kGroupSize; ++at) {
    if (IsLineBreak(text[at])) continue;
    const int value = kDecodeTable[static_cast<unsigned char>(text[at])];
    // Two whole bytes need the first three characters; padding may follow.
    if (value == kNotInAlphabet) {
      // Here '=' is allowed only in the fourth slot, because the two bytes compared need three
      // real characters.
      if (text[at] != '=' || filled < 3) return false;
      group[filled++] = 0;
      continue;
    }
    group[filled++] = value;
  }
  if (filled < kGroupSize) return false;
  const auto byte0 = static_cast<std::uint8_t>(group[0] << 2 | group[1] >> 4);
  const auto byte1 =
      static_cast<std::uint8_t>((group[1] & 0x0F) << 4 | group[2] >> 2);
  return byte0 == first && byte1 == second;
}

}  // namespace gztk
