/*
 * Checks Crc16 against fixed check values. It also compares Crc16 with a bit-at-a-time reference
 * at every prefix length of pseudo-random input, and confirms that StoreCrc writes the high byte
 * first.
 */
#include "framing/crc16.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace qorcat::framing {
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

// The CRC as defined, one bit at a time.
std::uint16_t BitwiseCrc16(std::span<const std::uint8_t> bytes) {
  // The reference starts at zero, uses polynomial 0x8005 without reflection, and applies no final
  // XOR.
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    // Each byte enters the top eight bits of crc before its eight shift steps.
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005
                                                      : crc << 1);
    }
  }
  return crc;
}

TEST(Crc16, AgreesWithTheBitwiseDefinitionAtEveryLength) {
  std::vector<std::uint8_t> bytes(70);
  // A fixed linear congruential seed keeps the input identical on every run; bits 16..23 of the
  // state become each byte.
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  // n runs from 0 to 70 inclusive, so the empty prefix and every length up to the whole buffer are
  // compared.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::span<const std::uint8_t> prefix(bytes.data(), n);
    EXPECT_EQ(Crc16(prefix), BitwiseCrc16(prefix)) << n;
  }
}

TEST(Crc16, StoresHighByteFirst) {
  std::uint8_t trailer[2] = {};
  StoreCrc(Crc16(Bytes("123456789")), trailer);
  // The check value 0xFEE8 is stored as 0xFE and then 0xE8.
  EXPECT_EQ(trailer[0], 0xFE);
  EXPECT_EQ(trailer[1], 0xE8);
}

}  // namespace
}  // namespace qorcat::framing
