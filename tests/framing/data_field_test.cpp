#include "framing/data_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorcat::framing {
namespace {

// A 44-byte header followed by the given data area.
std::vector<std::uint8_t> Message(const std::string& dataArea) {
  const std::string text = std::string(44, 'H') + dataArea;
  return {text.begin(), text.end()};
}

TEST(DataField, SplitsTheDataAreaAtEachFs) {
  const auto message = Message(
      "\x1C"
      "AB\x1C"
      "1234\x1C"
      "X=Y\x1C"
      "500");
  EXPECT_EQ(DataField(message, 0), "");
  EXPECT_EQ(DataField(message, 1), "AB");
  EXPECT_EQ(DataField(message, 2), "1234");
  EXPECT_EQ(DataField(message, 3), "X=Y");
  EXPECT_EQ(DataField(message, 4), "500");
  EXPECT_EQ(DataField(message, 5), "");
}

TEST(DataField, TextEndsAtTheFirstZeroByte) {
  auto message = Message(
      "\x1C"
      "AB\x1C"
      "12");
  message.push_back(0);
  message.push_back(0x1C);
  message.push_back('Z');
  EXPECT_EQ(DataField(message, 2), "12");
  EXPECT_EQ(DataField(message, 3), "");
}

// The last field ends at ETX: the CRC after it (here "\x1C" and a digit,
// which would read as a further field) is no part of the data area.
TEST(DataField, LastFieldEndsAtEtx) {
  const auto message = Message(
      "\x1C"
      "AB\x1C"
      "9410000000001234\x03\x1C"
      "7");
  EXPECT_EQ(DataField(message, 2), "9410000000001234");
  EXPECT_EQ(DataField(message, 3), "");
}

TEST(DataField, ShortMessagesHaveNoFields) {
  EXPECT_EQ(DataField(std::vector<std::uint8_t>(44, 'H'), 1), "");
  EXPECT_EQ(DataField({}, 1), "");
}

}  // namespace
}  // namespace qorcat::framing
