/*
 * Checks Crc16 against fixed check values, including zero for the empty input, and checks that
 * StoreCrc writes the value high byte first into a two-byte trailer.
 */
#include "approval/crc16.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qorcat::approval {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Crc16, MatchesPublishedCheckValues) {
  struct Case {
    std::string_view input;
    std::uint16_t crc;
  };
  const Case cases[] = {
      {"123456789", 0xFEE8},
      {"abc", 0xCADB},
      {"", 0x0000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc16(Bytes(c.input)), c.crc) << c.input;
  }
}

TEST(Crc16, StoresHighByteFirst) {
  std::uint8_t trailer[2] = {};
  // The first test fixes this value at 0xFEE8, so 0xFE must land in slot 0.
  StoreCrc(Crc16(Bytes("123456789")), trailer);
  EXPECT_EQ(trailer[0], 0xFE);
  EXPECT_EQ(trailer[1], 0xE8);
}

}  // namespace
}  // namespace qorcat::approval
