/*
 * Tests how a reversal is chosen and laid out from a request. DecideReversal picks a code from the
 * request's transaction code. BuildReversal writes the R2 message, with its ETX and CRC trailer,
 * into a fixed buffer and cuts oversized fields. The account-text helpers each apply their own
 * rule. RequestWithCode builds every request as a 32-byte prefix, then the eight-byte code at
 * offsets 32 to 39, then four spaces up to 44 bytes.
 */
#include "approval/reversal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "approval/account_text.h"
#include "framing/crc16.h"
#include "framing/data_field.h"

namespace qorcat::approval {
namespace {

using framing::Crc16;
using framing::DataField;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// A request header with the given transaction code (8 bytes).
std::vector<std::uint8_t> RequestWithCode(const std::string& code) {
  std::string header = std::string("\x02\x00\x80", 3) + "TERM0001" + "A" +
                       "0123456789ABCDEF" + "0042" + code;
  header.resize(44, ' ');
  return Bytes(header);
}

TEST(DecideReversal, FirstCodeInTableOrderWins) {
  struct Case {
    std::string code;
    std::optional<std::string> reversal;
  };
  // The cases show several rules. Table order, not position in the code, picks the winner: "E1D1"
  // gives D1. A code may sit anywhere in the eight bytes. R2 itself has no reversal. A NUL between
  // D and 1 blocks the match.
  const Case cases[] = {
      {"D1      ", "D1"},
      {"  E1    ", "E1"},
      {"E1D1    ", "D1"},
      {"P1MS    ", "MS"},
      {"XYZZZZCU", "CU"},
      {"R2      ", std::nullopt},
      {"AB!     ", "AB"},
      {std::string("D", 1) + std::string("\0"
                                         "1      ",
                                         7),
       std::nullopt},
      {"      D1", "D1"},
  };
  for (const auto& c : cases) {
    const auto code = DecideReversal(RequestWithCode(c.code));
    // Turns the returned bytes into an optional string, so nullopt and text compare directly and a
    // failure prints readably.
    const auto got = code ? std::optional<std::string>(
                                std::string(code->begin(), code->end()))
                          : std::nullopt;
    EXPECT_EQ(got, c.reversal) << c.code;
  }
}

TEST(BuildReversal, LaysOutTheR2Message) {
  auto request = RequestWithCode("D1      ");
  ReversalBuffer buffer{};
  const ReversalFields fields{{'D', '1'},
                              {'0', '0', '4', '1'},
                              "1234567890123456",
                              "000000001004",
                              ShortDate(2026, 12, 9)};
  const std::size_t length = BuildReversal(request, fields, buffer);

  // 92 is made of three parts. The header and fields take 89 bytes (summing the pieces of expected
  // gives 89). The ETX sits at index 89. The two CRC bytes follow, computed over indices 0 to 89
  // with the ETX included, high byte first.
  ASSERT_EQ(length, 92u);
  const std::string text(buffer.begin(), buffer.begin() + 89);
  // The request's terminal and middle fields are carried over. The letter after the terminal
  // becomes "N" and the code becomes R2. ShortDate's output ends the data area.
  const std::string expected =
      std::string("\x02\x00\x92", 3) + "TERM0001" + "N" + "0123456789ABCDEF" +
      "0042" + "R2      " + "R2" + std::string("\x00\x51", 2) + "\x1C" + "D1" +
      "\x1C" + "0041" + "\x1C" + "1234567890123456" + "\x1C" + "000000001004" +
      "\x1C" + "261209";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(buffer[89], 0x03);
  const auto crc = Crc16(std::span<const std::uint8_t>(buffer).first(90));
  EXPECT_EQ(buffer[90], crc >> 8);
  EXPECT_EQ(buffer[91], crc & 0xFF);
}

TEST(BuildReversal, CutsFieldsThatWouldOutgrowItsBuffer) {
  const auto request = RequestWithCode("D1      ");
  const std::string account(900, '4');
  const std::string field5(100, '5');
  ReversalBuffer buffer{};
  const std::size_t length = BuildReversal(
      request, {{'D', '1'}, {'0', '0', '0', '1'}, account, field5, {}}, buffer);
  EXPECT_EQ(length, kReversalBufferSize);
  const std::span<const std::uint8_t> message(buffer.data(), length);
  EXPECT_EQ(DataField(message, 4), field5);
  // Only the account is shortened. Field 4 keeps all 100 bytes, while field 3 drops from 900 to
  // 860. This makes the message fill the buffer exactly and still end in an ETX and two CRC bytes.
  EXPECT_EQ(DataField(message, 3), std::string(860, '4'));
  EXPECT_EQ(buffer[length - 3], 0x03);
}

TEST(AccountText, FollowsTheRuleOfEachUse) {
  // Both drop the first character and stop at "=". Without an "=", or with nothing before it, the
  // header form gives empty text, while the reversal form keeps the input whole.
  EXPECT_EQ(HeaderAccountText("94110000=2512"), "4110000");
  EXPECT_EQ(HeaderAccountText("941100002512"), "");
  EXPECT_EQ(HeaderAccountText("=2512"), "");
  EXPECT_EQ(ReversalAccountText("94110000=2512"), "4110000");
  EXPECT_EQ(ReversalAccountText("941100002512"), "941100002512");
  EXPECT_EQ(ReversalAccountText("=2512"), "=2512");
}

// A request whose data area ends with field 3, without "=": the reversal's
// account is the field alone, not the ETX and CRC behind it.
TEST(AccountText, ReversalOfARequestEndingWithFieldThreeCarriesOnlyIt) {
  std::string request(
      reinterpret_cast<const char*>(RequestWithCode("D1      ").data()), 44);
  request += std::string(
                 "\x1C"
                 "01\x1C"
                 "0000\x1C"
                 "9410000000001234") +
             "\x03\x1C\x37";
  // Field 3 must end at the ETX. The expected value excludes the ETX and the two bytes after it,
  // even though one of them equals the 0x1C separator.
  EXPECT_EQ(ReversalAccountText(DataField(Bytes(request), 3)),
            "9410000000001234");
}

TEST(AccountText, SecureModuleReadsTheSecondDataArea) {
  struct Case {
    std::string subString4;
    std::string account;
  };
  // With "=" after the first five characters, the account is the span between them and the "=".
  // The result is empty when that span is empty or the "=" comes too early. With "=" first or no
  // "=", the text is kept whole.
  const Case cases[] = {
      {"ABCDE1234567890=2512", "1234567890"},
      {"ABCDE1234567890", "ABCDE1234567890"},
      {"ABC=2512", ""},
      {"=12345678", "=12345678"},
      {"ABCDE=1", ""},
  };
  for (const auto& c : cases) {
    // Second length 51: the area starts at offset 90.
    std::string text = std::string("\x02\x01\x50", 3);
    text.resize(42, ' ');
    text += std::string("\x00\x51", 2);
    text.resize(90, 'x');
    // Six 0x1C-separated sub-strings, the fifth holding the account, then ETX and two zero bytes.
    text += "s0\x1Cs1\x1Cs2\x1Cs3\x1C" + c.subString4 + "\x1Cs5\x03";
    text += std::string("\x00\x00", 2);
    EXPECT_EQ(SecureModuleAccountText(Bytes(text)), c.account) << c.subString4;
  }
}

TEST(AccountText, SecondLengthPointingPastTheRequestReadsNothing) {
  std::string text(60, ' ');
  // Bytes 42 and 43 form the length, so 0x9999 points far past this 60-byte text.
  text[42] = '\x99';
  text[43] = '\x99';
  EXPECT_EQ(SecureModuleAccountText(Bytes(text)), "");
}

}  // namespace
}  // namespace qorcat::approval
