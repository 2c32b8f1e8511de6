/*
 * Pins the packed-decimal helpers: a value 0..99 fits in one byte with the tens in the high
 * nibble, and a length is split across two such bytes.
 */
#include "framing/bcd.h"

#include <gtest/gtest.h>

namespace qorcat::framing {
namespace {

TEST(Bcd, EncodesTwoDigitsPerByte) {
  EXPECT_EQ(EncodeBcd(7), 0x07);
  EXPECT_EQ(EncodeBcd(64), 0x64);
  EXPECT_EQ(EncodeBcd(0), 0x00);
  EXPECT_EQ(EncodeBcd(99), 0x99);
}

TEST(Bcd, DecodesHexDigitsAsDecimalUpToTheFirstNonDigit) {
  struct Case {
    std::uint8_t byte;
    int value;
  };
  // A nibble above 9 ends the decode, so 0x1A gives 1, while 0xA1 and 0x0A give 0.
  const Case cases[] = {{0x95, 95}, {0x05, 5}, {0x1A, 1}, {0xA1, 0},
                        {0x0A, 0},  {0x00, 0}, {0x99, 99}};
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBcd(c.byte), c.value) << int(c.byte);
  }
}

TEST(Bcd, LengthRoundTripsThroughTwoBytes) {
  std::uint8_t digits[2] = {};
  // 117 splits into the byte 01 for thousands and hundreds, then 17 for tens and units, high pair
  // first.
  StoreBcdLength(117, digits);
  EXPECT_EQ(digits[0], 0x01);
  EXPECT_EQ(digits[1], 0x17);
  for (int n : {0, 9, 10, 99, 100, 934, 9999}) {
    StoreBcdLength(n, digits);
    EXPECT_EQ(ReadBcdLength(digits), n);
  }
}

}  // namespace
}  // namespace qorcat::framing
