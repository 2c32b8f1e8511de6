// Nibble-group compression of a signature bitmap. The bitmap's 256 words of
// 4 bytes give 512 nibble groups: group 2w is the four high nibbles of word
// w, group 2w+1 its four low nibbles. An all-zero group is left out; the
// others are present, marked in the presence bitmap (group g at byte g / 8
// under mask 0x80 >> g % 8) and packed into two bytes each, in group order:
// nibbles a, b, c, d of bytes 0-3 become a*16+b and c*16+d.
//
// Compressed form: 64-byte presence bitmap, 2n packed bytes for n present
// groups, zero bytes up to a multiple of 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "signature/envelope_format.h"

namespace qorcat::signature {

// The length of the compressed form with n present groups: 64 + 2n rounded
// up to a multiple of 8.
constexpr std::size_t CompressedLength(std::size_t presentGroups) {
  return (kPresenceBitmapSize + 2 * presentGroups + 7) / 8 * 8;
}

// Writes the compressed form of bitmap, padding included, to the start of
// dest and returns its length (64 to 1088). Bytes of dest behind it are
// left as they were.
std::size_t CompressNibbleGroups(
    std::span<const std::uint8_t, kSignatureBitmapSize> bitmap,
    std::span<std::uint8_t, kMaxCompressedSize> dest);

// The bitmap back from its compressed form, or nothing when the form is
// not one that CompressNibbleGroups writes: a length other than its
// presence bitmap requires, non-zero padding, or a group marked present
// whose packed nibbles are all zero.
std::optional<SignatureBitmap> ExpandNibbleGroups(
    std::span<const std::uint8_t> compressed);

}  // namespace qorcat::signature
