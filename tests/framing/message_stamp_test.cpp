/*
 * Checks that a request handed to the library needs a non-null pointer and 47 to 9999 bytes, and
 * that CompleteMessage writes the ETX, the BCD total length and the CRC after the body, or leaves
 * the buffer untouched when it cannot.
 */
#include "framing/message_stamp.h"

#include <gtest/gtest.h>

#include <vector>

#include "framing/crc16.h"
#include "framing/message_layout.h"

namespace qorcat::framing {
namespace {

TEST(IsUsableRequest, RefusesRequestsItCannotUseSafely) {
  const std::uint8_t byte = 0;
  EXPECT_FALSE(IsUsableRequest(nullptr, 100));
  EXPECT_FALSE(IsUsableRequest(&byte, 46));
  EXPECT_FALSE(IsUsableRequest(&byte, 10000));
  EXPECT_FALSE(IsUsableRequest(&byte, -1));
  EXPECT_TRUE(IsUsableRequest(&byte, 47));
  EXPECT_TRUE(IsUsableRequest(&byte, 9999));
}

TEST(CompleteMessage, WritesEtxLengthAndCrc) {
  std::vector<std::uint8_t> buffer(128, 0);
  buffer[0] = kStx;
  buffer[44] = kFs;
  const auto total = CompleteMessage(buffer, 114);
  ASSERT_TRUE(total.has_value());
  EXPECT_EQ(*total, 117u);
  EXPECT_EQ(buffer[114], kEtx);
  // The body ends at 114, so the ETX and two CRC bytes give 117, stored as the BCD digits 01 17.
  EXPECT_EQ(buffer[1], 0x01);
  EXPECT_EQ(buffer[2], 0x17);
  const std::uint16_t crc =
      Crc16(std::span<const std::uint8_t>(buffer).first(115));
  // CRC over everything through the ETX, high byte first.
  EXPECT_EQ(buffer[115], crc >> 8);
  EXPECT_EQ(buffer[116], crc & 0xFF);
}

TEST(CompleteMessage, RefusesAMessageThatWouldNotFit) {
  std::vector<std::uint8_t> buffer(100, 0);
  const auto untouched = buffer;
  EXPECT_FALSE(CompleteMessage(buffer, 98).has_value());  // needs 101
  EXPECT_FALSE(CompleteMessage(buffer, 10).has_value());  // inside header
  EXPECT_EQ(buffer, untouched);
  std::vector<std::uint8_t> huge(20000, 0);
  EXPECT_FALSE(CompleteMessage(huge, 9997).has_value());  // 10000 bytes
  // 9996 + 3 = 9999, the largest total that four BCD length digits can hold.
  EXPECT_TRUE(CompleteMessage(huge, 9996).has_value());
}

}  // namespace
}  // namespace qorcat::framing
