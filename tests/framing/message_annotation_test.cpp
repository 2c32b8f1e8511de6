/*
 * Tests the hidden ranges of AnnotateMessage and the frame checks of ReportsFailedCheck on
 * messages built by BuildMessage. A hidden range shows only its length, while the rest of the
 * annotation, account masking included, is unchanged. ReportsFailedCheck is fed one sound message
 * and several corrupted copies. All but the wrong-CRC copy are restamped with StampCrc after the
 * change, so only the intended check fails.
 */
#include "framing/message_annotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "framing/message_stamp.h"

namespace qorcat::framing {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

std::vector<std::uint8_t> Message() {
  std::vector<std::uint8_t> message(256);
  // Field 2 is the ten-byte secret hidden below, and field 3 holds an account with expiry so
  // masking shows next to the hidden ranges.
  const std::string_view fields[] = {"01", "SECRETID77",
                                     "4111111111111111=2512", "00", "1004"};
  const auto length = BuildMessage(
      message, {"TERMID01", ' ', "0000", "D1      ", "D1"}, fields);
  message.resize(length.value_or(0));
  return message;
}

TEST(MessageAnnotation, HiddenRangesShowOnlyTheirLength) {
  const std::vector<std::uint8_t> message = Message();
  ASSERT_FALSE(message.empty());
  // The terminal id and data field 2.
  const HiddenRange hidden[] = {{3, 8}, {kDataAreaOffset + 4, 10}};
  const std::string shown = Joined(AnnotateMessage(message, hidden));

  EXPECT_EQ(shown.find("TERMID01"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("SECRETID77"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("411111111111"), std::string::npos) << shown;
  EXPECT_NE(shown.find("terminal id       (hidden, 8 bytes)"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("(10 bytes) (hidden, 10 bytes)"), std::string::npos)
      << shown;
  // The rest is annotated as usual, the account masked.
  EXPECT_NE(shown.find("\"D1      \""), std::string::npos) << shown;
  EXPECT_NE(shown.find("************1111*****"), std::string::npos) << shown;
  EXPECT_NE(shown.find("CRC"), std::string::npos) << shown;
  // A second annotation gives the same text, so the output depends only on the message and the
  // ranges.
  EXPECT_EQ(shown, Joined(AnnotateMessage(message, hidden)));
  // Without ranges the terminal id appears, so the hiding comes from the ranges alone.
  EXPECT_NE(Joined(AnnotateMessage(message)).find("TERMID01"),
            std::string::npos);
}

// The exit status of qorcat decode follows the frame checks of each chunk,
// whatever the text of a field says.
TEST(ReportsFailedCheck, FollowsTheChecksOfTheFrameNotTheShownText) {
  const auto build = [](std::string_view field) {
    std::vector<std::uint8_t> message(256);
    const std::string_view fields[] = {"01", field, "1004"};
    const auto length = BuildMessage(
        message, {"TERMID01", ' ', "0000", "D1      ", "D1"}, fields);
    message.resize(length.value_or(0));
    return message;
  };
  // The field imitates failure wording, so a check that read the shown text would wrongly report
  // failure here.
  const std::vector<std::uint8_t> sound =
      build("(WRONG: not STX) (cut short too short for a host message");
  ASSERT_FALSE(sound.empty());
  std::vector<std::uint8_t> wrongCrc = sound;
  // Flipping the low bit of the last CRC byte, with no restamp, leaves only the CRC wrong.
  wrongCrc.back() ^= 0x01;
  std::vector<std::uint8_t> wrongEtx = build("text");
  // size - 3 is the ETX just before the two CRC bytes; the restamp makes the CRC match again, so
  // only the ETX is wrong.
  wrongEtx[wrongEtx.size() - 3] = 'x';
  StampCrc(wrongEtx);
  std::vector<std::uint8_t> wrongDigits = build("text");
  // 0x99 is a valid decimal pair but no longer matches the message's length.
  wrongDigits[2] = 0x99;
  StampCrc(wrongDigits);
  // Not decimal digits, though the host's reading of them (0x0A as 0)
  // gives the message's own length.
  std::vector<std::uint8_t> hexDigits = build("text");
  hexDigits[1] = static_cast<std::uint8_t>(hexDigits[1] | 0x0A);
  StampCrc(hexDigits);
  // A signature block is header text, five 0x06 bytes and data; with the trailing '!' it is whole,
  // and without it, cut short.
  const std::string block =
      "SIGP0003\x06\x06\x06\x06\x06"
      "abc";
  const auto bytes = [](std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  std::vector<std::uint8_t> tooShort = build("");
  // The message is truncated to kMinRequestLength bytes, and the case below expects this cut frame
  // to be reported as failed.
  tooShort.resize(kMinRequestLength);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    bool failed;
  };
  const Case cases[] = {
      {"sound message", sound, false},
      {"wrong CRC", wrongCrc, true},
      {"wrong ETX", wrongEtx, true},
      {"wrong length digits", wrongDigits, true},
      {"length digits not decimal", hexDigits, true},
      {"too short for a frame", tooShort, true},
      {"whole signature block", bytes(block + "!"), false},
      {"signature block cut short", bytes(block), true},
      {"control bytes only", {kStx, kEnq, kDle, kDle}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportsFailedCheck(c.stream), c.failed) << c.name;
  }
}

}  // namespace
}  // namespace qorcat::framing
