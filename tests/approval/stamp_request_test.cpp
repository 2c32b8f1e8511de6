#include "approval/stamp_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framing/crc16.h"

namespace qorcat::approval {
namespace {

using framing::Crc16;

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
  auto request = SampleRequest();
  const auto before = request;
  const SerialText serial = StampRequest(request, 1);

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

}  // namespace
}  // namespace qorcat::approval
