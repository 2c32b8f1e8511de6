/*
 * Tests the hex helpers. HexText and WriteHex turn bytes into upper-case digit pairs, and ParseHex
 * reads them back only when the whole text is pairs of the accepted case. HexDigitValue and
 * HexDigit map single digits both ways. The fixed-destination ParseHex must leave its destination
 * unchanged whenever it refuses.
 */
#include "framing/hex_text.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qorcat::framing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexText, WritesUpperCasePairsHighNibbleFirst) {
  const Bytes bytes = {0x00, 0x1F, 0xA0, 0xFF, 0x5C};
  EXPECT_EQ(HexText(bytes), "001FA0FF5C");
  EXPECT_EQ(HexText(std::string_view("\x01z", 2)), "017A");
  EXPECT_EQ(HexText(Bytes{}), "");

  // Bounded by the room in dest: whole pairs only, nothing after them.
  std::array<char, 5> dest;
  dest.fill('#');
  // Five chars hold two whole pairs; the fifth keeps its '#' because half a pair is never written,
  // and the return value counts the 4 chars written.
  EXPECT_EQ(WriteHex(dest, bytes), 4u);
  EXPECT_EQ(std::string(dest.begin(), dest.end()), "001F#");
}

TEST(HexText, ReadsOnlyWholePairsOfTheAcceptedCase) {
  struct Case {
    const char* text;
    HexCase accepted;
    std::optional<Bytes> bytes;
  };
  // Odd length, a non-hex letter, a space or a 0x prefix each give nullopt; lower case passes only
  // under kAny.
  const Case cases[] = {
      {"", HexCase::kUpper, Bytes{}},
      {"00FFA5", HexCase::kUpper, Bytes{0x00, 0xFF, 0xA5}},
      {"00ffa5", HexCase::kUpper, std::nullopt},
      {"00ffA5", HexCase::kAny, Bytes{0x00, 0xFF, 0xA5}},
      {"ABC", HexCase::kAny, std::nullopt},
      {"0G", HexCase::kAny, std::nullopt},
      {"0A 0B", HexCase::kAny, std::nullopt},
      {"0x0A", HexCase::kAny, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHex(c.text, c.accepted), c.bytes) << c.text;
  }
}

TEST(HexText, LeavesAFixedDestinationUntouchedOnRefusal) {
  std::array<std::uint8_t, 2> dest = {7, 7};
  // These are refused because the text holds three bytes for two places, has odd length, or is
  // lower case under kUpper.
  EXPECT_FALSE(ParseHex("0A0B0C", HexCase::kUpper, dest));
  EXPECT_FALSE(ParseHex("0A0", HexCase::kUpper, dest));
  EXPECT_FALSE(ParseHex("0a0b", HexCase::kUpper, dest));
  EXPECT_EQ(dest, (std::array<std::uint8_t, 2>{7, 7}));
  // Under kAny, mixed case fills the destination.
  EXPECT_TRUE(ParseHex("0a0B", HexCase::kAny, dest));
  EXPECT_EQ(dest, (std::array<std::uint8_t, 2>{0x0A, 0x0B}));
}

TEST(HexText, DigitValues) {
  EXPECT_EQ(HexDigitValue('0', HexCase::kUpper), 0);
  EXPECT_EQ(HexDigitValue('9', HexCase::kUpper), 9);
  EXPECT_EQ(HexDigitValue('F', HexCase::kUpper), 15);
  EXPECT_EQ(HexDigitValue('f', HexCase::kUpper), -1);
  EXPECT_EQ(HexDigitValue('f', HexCase::kAny), 15);
  EXPECT_EQ(HexDigitValue('g', HexCase::kAny), -1);
  // '/', ':' and '@' sit just outside the ASCII digit and letter ranges, so these cases catch
  // off-by-one bounds.
  EXPECT_EQ(HexDigitValue('/', HexCase::kAny), -1);
  EXPECT_EQ(HexDigitValue(':', HexCase::kAny), -1);
  EXPECT_EQ(HexDigitValue('@', HexCase::kAny), -1);
  // HexDigit of each value 0..15 must read back as that value, so the two functions stay inverses.
  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(HexDigitValue(HexDigit(value), HexCase::kUpper),
              static_cast<int>(value));
  }
}

}  // namespace
}  // namespace qorcat::framing
