/*
 * Rebuilds a top-down picture, leftmost pixel in the most significant bit, from the strip layout
 * of the re-arranged bitmap, and answers per-pixel queries on it.
 */
#include "signature/signature_picture.h"

namespace qorcat::signature {
namespace {

constexpr std::size_t kStripSize = kPictureHeight;

}  // namespace

bool SignaturePicture::Inked(int x, int y) const {
  if (x < 0 || x >= kPictureWidth || y < 0 || y >= kPictureHeight) {
    return false;
  }
  const auto row = static_cast<std::size_t>(y) * kPictureRowSize;
  // x = 10, y = 1 reads byte 1 * 16 + 1 = 17 at bit 7 - 2 = 5.
  return (rows[row + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
}

SignaturePicture PictureFromBitmap(
    std::span<const std::uint8_t, kSignatureBitmapSize> bitmap) {
  SignaturePicture picture;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const std::size_t strip = static_cast<std::size_t>(x) / 8;
      const int bit = x % 8;
      if (((bitmap[strip * kStripSize + static_cast<std::size_t>(y)] >> bit) &
           1) == 0) {
        continue;
      }
      // For x = 10, bit 2 of bitmap[64 + y] sets mask 0x80 >> 2 = 0x20 in rows[y * 16 + 1].
      picture.rows[static_cast<std::size_t>(y) * kPictureRowSize + strip] |=
          static_cast<std::uint8_t>(0x80 >> bit);
    }
  }
  return picture;
}

}  // namespace qorcat::signature
