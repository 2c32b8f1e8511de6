/*
 * Checks bit mirroring, and the reordering of 1024 pixel bytes into 64-byte strips. The pixels are
 * stored 16 to a row, bottom row first. The strips run from the top row down, with each byte
 * inverted and mirrored.
 */
#include "signature/signature_block_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

namespace qorcat::signature {
namespace {

TEST(ReverseBits, MirrorsTheBitOrder) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x00, 0x00}, {0x01, 0x80}, {0x80, 0x01}, {0x7F, 0xFE},
      {0xA0, 0x05}, {0x3C, 0x3C}, {0x12, 0x48}, {0xFF, 0xFF}};
  // For example, 0x12 is 00010010; read backwards that is 01001000, which is 0x48.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(ReverseBits(in), out) << int{in};
  }
}

TEST(RearrangeBitmap, TurnsRowsIntoInvertedMirroredStrips) {
  struct Case {
    const char* name;
    std::size_t stored;  // index into the 1024 pixel bytes
    std::uint8_t value;
    std::size_t position;  // the one non-zero byte of the result
    std::uint8_t result;
  };
  // Row 10 from the top is stored row 63 - 10 = 53. 0xF0 inverts to 0x0F, which mirrors back to
  // 0xF0, at byte 10 of strip 3. The 0xFF background inverts to zero.
  const Case cases[] = {
      {"bottom-left pixel", 0, 0x7F, 63, 0x01},
      {"top-right pixel", 16 * 63 + 15, 0xFE, 64 * 15, 0x80},
      {"bottom-right pixel", 15, 0xFE, 64 * 15 + 63, 0x80},
      {"row 10 from the top, strip 3", 16 * 53 + 3, 0xF0, 64 * 3 + 10, 0xF0},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, kSignatureBitmapSize> pixels{};
    pixels.fill(0xFF);
    pixels[c.stored] = c.value;
    SignatureBitmap expected{};
    expected[c.position] = c.result;
    EXPECT_EQ(RearrangeBitmap(pixels), expected) << c.name;
  }
}

}  // namespace
}  // namespace qorcat::signature
