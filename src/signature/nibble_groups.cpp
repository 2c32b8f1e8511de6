/*
 * Compresses a 1024-byte bitmap into a presence bitmap plus two packed bytes per non-zero nibble
 * group, and expands that form back while refusing any input the compressor could not have
 * written. Both directions share one group-to-bytes mapping: GroupNibbles reads it and the
 * expander writes it back. They also share the presence-bit position that IsPresent tests.
 */
#include "signature/nibble_groups.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace qorcat::signature {
namespace {

constexpr std::size_t kWordSize = 4;
constexpr std::uint8_t kLowestGroupMask = 0x80;

// The four nibbles of group `group` of the bitmap, a to d, each in 0-15.
std::array<unsigned, kWordSize> GroupNibbles(
    std::span<const std::uint8_t, kSignatureBitmapSize> bitmap,
    std::size_t group) {
  // Two groups share each 4-byte word. Group 5 gives word 2 * 4 = 8 and shift 0, the low nibbles
  // of bytes 8 to 11, and group 4 gives the same bytes with shift 4.
  const std::size_t word = group / 2 * kWordSize;
  const unsigned shift = group % 2 == 0 ? 4 : 0;
  std::array<unsigned, kWordSize> nibbles{};
  for (std::size_t i = 0; i < kWordSize; ++i) {
    nibbles[i] = (bitmap[word + i] >> shift) & 0x0Fu;
  }
  return nibbles;
}

bool IsPresent(std::span<const std::uint8_t> presence, std::size_t group) {
  // Group 10 is tested at byte 1 under mask 0x80 >> 2 = 0x20, the same bit CompressNibbleGroups
  // sets.
  return (presence[group / 8] & (kLowestGroupMask >> (group % 8))) != 0;
}

}  // namespace

std::size_t CompressNibbleGroups(
    std::span<const std::uint8_t, kSignatureBitmapSize> bitmap,
    std::span<std::uint8_t, kMaxCompressedSize> dest) {
  const auto presence = dest.first<kPresenceBitmapSize>();
  // Every presence bit is cleared first, since the loop only sets bits and dest may still hold an
  // earlier form.
  std::fill(presence.begin(), presence.end(), std::uint8_t{0});
  std::size_t packed = kPresenceBitmapSize;
  for (std::size_t group = 0; group < kNibbleGroupCount; ++group) {
    const auto [a, b, c, d] = GroupNibbles(bitmap, group);
    if ((a | b | c | d) == 0) continue;
    presence[group / 8] |=
        static_cast<std::uint8_t>(kLowestGroupMask >> (group % 8));
    // Nibbles 1, 2, 0, 3 pack to 0x12 and 0x03.
    dest[packed++] = static_cast<std::uint8_t>(a << 4 | b);
    dest[packed++] = static_cast<std::uint8_t>(c << 4 | d);
  }
  // Three present groups give 64 + 6 = 70 bytes, rounded up to 72; the fill below zeroes bytes 70
  // and 71.
  const std::size_t length =
      CompressedLength((packed - kPresenceBitmapSize) / 2);
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(packed),
            dest.begin() + static_cast<std::ptrdiff_t>(length),
            std::uint8_t{0});
  return length;
}

std::optional<SignatureBitmap> ExpandNibbleGroups(
    std::span<const std::uint8_t> compressed) {
  // The presence bitmap must be readable before the group count can fix the expected length.
  if (compressed.size() < kPresenceBitmapSize) return std::nullopt;
  const auto presence = compressed.first(kPresenceBitmapSize);
  const std::size_t presentGroups = std::accumulate(
      presence.begin(), presence.end(), std::size_t{0},
      [](std::size_t sum, std::uint8_t byte) {
        return sum + static_cast<std::size_t>(std::popcount(byte));
      });
  // An exact length match also keeps every packed read below inside compressed.
  if (compressed.size() != CompressedLength(presentGroups)) {
    return std::nullopt;
  }
  const auto padding =
      compressed.subspan(kPresenceBitmapSize + 2 * presentGroups);
  if (std::any_of(padding.begin(), padding.end(),
                  [](std::uint8_t byte) { return byte != 0; })) {
    return std::nullopt;
  }

  SignatureBitmap bitmap{};
  std::size_t packed = kPresenceBitmapSize;
  for (std::size_t group = 0; group < kNibbleGroupCount; ++group) {
    if (!IsPresent(presence, group)) continue;
    const unsigned first = compressed[packed];
    const unsigned second = compressed[packed + 1];
    packed += 2;
    // The compressor never marks an all-zero group present.
    if (first == 0 && second == 0) return std::nullopt;
    const std::array<unsigned, kWordSize> nibbles = {
        first >> 4, first & 0x0F, second >> 4, second & 0x0F};
    const std::size_t word = group / 2 * kWordSize;
    const unsigned shift = group % 2 == 0 ? 4 : 0;
    for (std::size_t i = 0; i < kWordSize; ++i) {
      // OR is enough because bitmap starts zeroed and each group fills only its own nibble of the
      // four bytes.
      bitmap[word + i] |= static_cast<std::uint8_t>(nibbles[i] << shift);
    }
  }
  return bitmap;
}

}  // namespace qorcat::signature
