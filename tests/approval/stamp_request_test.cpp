#include "approval/stamp_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "approval/crc16.h"
#include "approval/message_layout.h"
#include "support/temp_dir.h"

namespace qorcat::approval {
namespace {

// A request as a POS program builds it: header, two fields, ETX, two
// spare CRC bytes.
std::vector<std::uint8_t> SampleRequest() {
  std::string text = std::string("\x02\x00\x50", 3) + "TERM0001" +
                     std::string(17, ' ') + "XXXX" + "D1      " + "D1" +
                     std::string("\x00\x05", 2) + "\x1C" + "4111=2512" +
                     "\x1C" + "000000001000" + "\x03" + "??";
  return {text.begin(), text.end()};
}

TEST(StampRequest, WritesSerialThenCrcOverTheNewSerial) {
  testing::TempDir dir;
  const platform::PrivateProfile profile(dir.File("p.ini"));
  auto request = SampleRequest();
  const auto before = request;
  const SerialText serial = StampRequest(request, profile);

  EXPECT_EQ(std::string(serial.begin(), serial.end()), "0001");
  EXPECT_EQ(std::string(request.begin() + 28, request.begin() + 32), "0001");
  const std::size_t n = request.size();
  const std::uint16_t crc =
      Crc16(std::span<const std::uint8_t>(request).first(n - 2));
  EXPECT_EQ(request[n - 2], crc >> 8);
  EXPECT_EQ(request[n - 1], crc & 0xFF);
  // Nothing else of the caller's request changes.
  for (std::size_t i = 0; i < n - 2; ++i) {
    if (i < 28 || i > 31) {
      EXPECT_EQ(request[i], before[i]) << i;
    }
  }
}

TEST(StampRequest, RefusesRequestsItCannotUseSafely) {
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
  EXPECT_EQ(buffer[1], 0x01);
  EXPECT_EQ(buffer[2], 0x17);
  const std::uint16_t crc =
      Crc16(std::span<const std::uint8_t>(buffer).first(115));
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
  EXPECT_TRUE(CompleteMessage(huge, 9996).has_value());
}

}  // namespace
}  // namespace qorcat::approval
