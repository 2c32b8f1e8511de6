// A 128 x 64 monochrome BMP file as a signature pad writes it: a 62-byte
// header (file header, info header, a black and a white palette entry),
// then the rows bottom first, 16 bytes each, the leftmost pixel in the most
// significant bit, ink as palette entry 0.
#pragma once

#include <cstdint>
#include <vector>

#include "signature/signature_picture.h"

namespace qorcat::testing {

inline std::vector<std::uint8_t> MonochromeBmp(
    const signature::SignaturePicture& picture) {
  // One row of the table per part of the header.
  // clang-format off
  const std::uint8_t header[62] = {
      'B', 'M', 0x3E, 0x04, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0,  // file
      40, 0, 0, 0, 128, 0, 0, 0, 64, 0, 0, 0, 1, 0, 1, 0,     // info
      0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0,                              // no compression
      0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};                    // black, white
  // clang-format on
  std::vector<std::uint8_t> bmp(header, header + sizeof header);
  for (int y = signature::kPictureHeight - 1; y >= 0; --y) {
    for (std::size_t byte = 0; byte < signature::kPictureRowSize; ++byte) {
      const std::uint8_t inked =
          picture.rows[y * signature::kPictureRowSize + byte];
      bmp.push_back(static_cast<std::uint8_t>(~inked));
    }
  }
  return bmp;
}

// A picture with something in every strip: a diagonal, a frame, a dot.
inline signature::SignaturePicture SamplePicture() {
  signature::SignaturePicture picture;
  auto ink = [&picture](int x, int y) {
    picture.rows[y * signature::kPictureRowSize + x / 8] |=
        static_cast<std::uint8_t>(0x80 >> (x % 8));
  };
  for (int x = 0; x < 128; ++x) {
    ink(x, x / 2);
    ink(x, 0);
    ink(x, 63);
  }
  for (int y = 0; y < 64; ++y) {
    ink(0, y);
    ink(127, y);
  }
  ink(100, 20);
  return picture;
}

}  // namespace qorcat::testing
