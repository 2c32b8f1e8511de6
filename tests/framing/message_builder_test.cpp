/*
 * Checks that BuildMessage lays out a fixed 44-byte header, then each data field after a one-byte
 * separator, then a one-byte ETX and a two-byte CRC, and that it refuses any message larger than
 * the buffer it is given.
 */
#include "framing/message_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "framing/bcd.h"
#include "framing/crc16.h"
#include "framing/data_field.h"

namespace qorcat::framing {
namespace {

TEST(BuildMessage, FramesHeaderAndFields) {
  std::array<std::uint8_t, 256> buffer{};
  const std::string_view fields[] = {"AB", "1234", "X=Y"};
  const auto total =
      BuildMessage(buffer, {"TERM01", 'N', "0007", "R2", "R2"}, fields);
  ASSERT_TRUE(total.has_value());
  // With fields of 2, 4 and 3 bytes the total is 44 + (1+2) + (1+4) + (1+3) + 1 + 2 = 59.
  ASSERT_EQ(*total, 44u + 1 + 2 + 1 + 4 + 1 + 3 + 1 + 2);
  const std::string text(buffer.begin(), buffer.begin() + 44);
  EXPECT_EQ(text.substr(3, 8), "TERM01  ");
  EXPECT_EQ(text[11], 'N');
  EXPECT_EQ(text.substr(28, 4), "0007");
  EXPECT_EQ(text.substr(32, 10), "R2      R2");
  EXPECT_EQ(ReadBcdLength(std::span<const std::uint8_t, 2>(&buffer[1], 2)),
            static_cast<int>(*total));
  // The second BCD length, at bytes 42 and 43, holds the total less 41, here 59 - 41 = 18.
  EXPECT_EQ(ReadBcdLength(std::span<const std::uint8_t, 2>(&buffer[42], 2)),
            static_cast<int>(*total) - 41);
  const std::span<const std::uint8_t> message(buffer.data(), *total);
  EXPECT_EQ(DataField(message, 2), "1234");
  EXPECT_EQ(buffer[*total - 3], 0x03);
  std::uint8_t crc[2];
  // The CRC covers every byte through the ETX and is compared in the byte order StoreCrc writes.
  StoreCrc(Crc16(message.first(*total - 2)), crc);
  EXPECT_EQ(buffer[*total - 2], crc[0]);
  EXPECT_EQ(buffer[*total - 1], crc[1]);
}

TEST(BuildMessage, RefusesWhatDoesNotFit) {
  // A 52-byte buffer holds exactly one four-byte field under a default header, so one more field
  // byte makes BuildMessage fail.
  std::array<std::uint8_t, 52> buffer{};
  const std::string_view fits[] = {"1234"};  // 44 + 1 + 4 + 1 + 2 = 52
  const std::string_view tooLong[] = {"12345"};
  EXPECT_TRUE(BuildMessage(buffer, {}, fits).has_value());
  EXPECT_FALSE(BuildMessage(buffer, {}, tooLong).has_value());
}

}  // namespace
}  // namespace qorcat::framing
