// The customer's signature as a 128 x 64 picture, recovered from the
// re-arranged bitmap that an envelope carries.
//
// In the re-arranged bitmap, byte 64c + r holds the 8 pixels of strip c
// (pixels 8c to 8c+7 from the left) in row r (the top row is 0), the
// leftmost pixel in the least significant bit. A set bit is a pixel whose
// bit in the caller's monochrome image was 0 (palette entry 0: black ink in
// the usual palette).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "signature/envelope_format.h"

namespace qorcat::signature {

inline constexpr int kPictureWidth = 128;
inline constexpr int kPictureHeight = 64;
inline constexpr std::size_t kPictureRowSize = kPictureWidth / 8;

// Rows from the top, 16 bytes each, the leftmost pixel in the most
// significant bit; a set bit is an inked pixel.
struct SignaturePicture {
  std::array<std::uint8_t, kPictureHeight * kPictureRowSize> rows{};

  // x from the left (0-127), y from the top (0-63); false outside.
  bool Inked(int x, int y) const;

  friend bool operator==(const SignaturePicture&,
                         const SignaturePicture&) = default;
};

SignaturePicture PictureFromBitmap(
    std::span<const std::uint8_t, kSignatureBitmapSize> bitmap);

}  // namespace qorcat::signature
