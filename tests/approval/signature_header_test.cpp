/*
 * Checks ComposeSignatureHeader, which lays pieces of a framed request and a short date into
 * fixed-width columns: account, terminal, serial, date, field 5 and the serial again. The result
 * is always kSignatureHeaderSize characters. Request frames STX, two length bytes, the terminal
 * and further header bytes, with the serial "0042" at offset 28. FS-separated fields follow,
 * ending in ETX and two trailing bytes.
 */
#include "approval/signature_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorcat::approval {
namespace {

std::vector<std::uint8_t> Request(const std::string& field3,
                                  const std::string& field5) {
  std::string text =
      std::string("\x02\x00\x80", 3) + "TERM0001" + "A" + "0123456789ABCDEF" +
      "0042" + "D1      D1" + std::string("\x00\x10", 2) + "\x1C" + "01\x1C" +
      "0000\x1C" + field3 + "\x1C" + "00\x1C" + field5 + "\x03\xAA\xBB";
  return {text.begin(), text.end()};
}

TEST(SignatureHeader, PlacesEachPieceInItsWidth) {
  const auto header = ComposeSignatureHeader(Request("94110000=2512", "1004"),
                                             ShortDate(2026, 3, 7));
  const std::string text(header.data());
  // Field 3 "94110000=2512" gives "4110000": its first digit and everything from '=' on are
  // dropped. Serial 42 and field 5 (1004) are zero-padded to six and twelve digits.
  EXPECT_EQ(text,
            "4110000             "  // account, 20
            "TERM0001        "      // terminal, 16
            "000042      "          // serial, 12
            "260307"                // date, 6
            "000000001004"          // field 5 (up to ETX), 12
            "000042         ");     // serial, 15
  EXPECT_EQ(text.size(), kSignatureHeaderSize);
}

TEST(SignatureHeader, KeepsItsLengthWhateverTheFields) {
  const auto header = ComposeSignatureHeader(
      Request("9" + std::string(40, '1') + "=25", std::string(30, '7')),
      ShortDate(2026, 3, 7));
  const std::string text(header.data());
  ASSERT_EQ(text.size(), kSignatureHeaderSize);
  // Overlong pieces are cut to their width: 40 ones fill the 20-column account, and 30 sevens fill
  // the 12-column field 5.
  EXPECT_EQ(text.substr(0, 20), std::string(20, '1'));
  EXPECT_EQ(text.substr(54, 12), std::string(12, '7'));
  EXPECT_EQ(text.substr(66), "000042         ");
}

TEST(SignatureHeader, TerminalIsRightAlignedWhenShort) {
  auto request = Request("x", "1");
  request[8] = 0;  // terminal text "TERM0" then a zero byte
  const auto header = ComposeSignatureHeader(request, ShortDate(2026, 3, 7));
  EXPECT_EQ(std::string(header.data()).substr(20, 16), "     TER        ");
}

}  // namespace
}  // namespace qorcat::approval
