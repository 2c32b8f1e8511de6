// The card-masking policy, by account shape and by the place the account
// stands: a text on its own, field 3 and another field of a request, split
// across fields 3 and 4, a reply, and a stream cut into hex chunks.
#include "framing/card_masking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framing/message_annotation.h"
#include "framing/message_builder.h"

namespace qorcat::framing {
namespace {

struct Shape {
  const char* name;
  std::string text;
  std::string lastFour;
  // A part that must not be seen (a holder's name, an expiry date).
  std::string secret;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes{
      {"plain", "4929381274650195", "0195", "49293812"},
      {"spaces", "4929 3812 7465 0195", "0195", "3812"},
      {"dashes", "4929-3812-7465-0195", "0195", "3812"},
      {"dots", "4929.3812.7465.0195", "0195", "3812"},
      {"slashes", "4929/3812/7465/0195", "0195", "3812"},
      {"two eights", "49293812 74650195", "0195", "49293812"},
      {"twelve digits", "500000000009", "0009", "50000000"},
      {"nineteen digits", "1234567890123456785", "6785", "12345678"},
      {"track 2", ";4929381274650195=25121010000012345678?", "0195", "2512"},
      {"track 1", "%B4929381274650195^DOE/JOHN^2512101000000?", "0195",
       "DOE/JOHN"},
  };
  return shapes;
}

std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

std::vector<std::uint8_t> Request(std::vector<std::string_view> fields,
                                  std::string_view shortCode = "D1") {
  std::vector<std::uint8_t> message(1024);
  const auto length = BuildMessage(
      message, {"TERM0001", ' ', "0001", "D1      ", shortCode}, fields);
  message.resize(length.value_or(0));
  return message;
}

// The shown text of data field k, between its quotes.
std::string FieldLine(const std::vector<std::string>& lines, int k) {
  const std::string label = "data field " + std::to_string(k) + " ";
  for (const std::string& line : lines) {
    if (!line.starts_with(label)) continue;
    const std::size_t from = line.find('"');
    const std::size_t to = line.rfind('"');
    return from < to ? line.substr(from + 1, to - from - 1) : "";
  }
  return "";
}

// Only the last four digits are shown, and no secret part.
void ExpectMasked(const Shape& shape, std::string_view shown,
                  std::string_view place) {
  EXPECT_EQ(DigitsOf(shown), shape.lastFour)
      << shape.name << " in " << place << ": " << shown;
  EXPECT_EQ(shown.find(shape.secret), std::string_view::npos)
      << shape.name << " in " << place << ": " << shown;
}

TEST(CardMasking, HidesEveryShapeInEveryPlace) {
  for (const Shape& shape : Shapes()) {
    ExpectMasked(shape, ShownText("card " + shape.text + " seen"), "text");
    ExpectMasked(shape, MaskCardData(shape.text), "masked text");

    const auto inField3 = AnnotateMessage(
        Request({"01", "0000", shape.text, "00", "000000001004"}));
    // Field 3 shows at most the last four digits before its '=' (none of
    // track 1 data; fewer when a run joined with field 4 ends later).
    const std::string field3 = FieldLine(inField3, 3);
    EXPECT_TRUE(shape.lastFour.ends_with(DigitsOf(field3)))
        << shape.name << ": " << field3;
    EXPECT_EQ(field3.find(shape.secret), std::string::npos) << field3;

    const auto inField4 = AnnotateMessage(
        Request({"01", "0000", "x", shape.text, "000000001004"}));
    ExpectMasked(shape, FieldLine(inField4, 4), "field 4");

    // A reply's field 3 is the host's text, masked like any text.
    const auto inReply =
        AnnotateMessage(Request({"0000", "12345678", shape.text}, "00"));
    ExpectMasked(shape, FieldLine(inReply, 3), "a reply's field 3");
  }
}

TEST(CardMasking, AnAccountSplitAcrossFieldsThreeAndFourIsHiddenInBoth) {
  const auto lines = AnnotateMessage(
      Request({"01", "0000", "X4929", "381274650195", "000000001004"}));
  EXPECT_EQ(DigitsOf(FieldLine(lines, 3)), "") << Joined(lines);
  EXPECT_EQ(DigitsOf(FieldLine(lines, 4)), "0195") << Joined(lines);
}

TEST(CardMasking, ADigitRunAcrossAChunkBoundaryIsHiddenInBoth) {
  // 250 bytes that are no message, then the account: the dump's first
  // chunk ends after 256 bytes, six digits into the account.
  std::string text(250, 'a');
  text += "4929381274650195";
  const std::vector<std::uint8_t> stream(text.begin(), text.end());
  const std::string dump = Joined(AnnotateStream(stream));
  std::size_t stars = 0;
  for (std::size_t at = dump.find("**"); at != std::string::npos;
       at = dump.find("**", at + 2)) {
    ++stars;
  }
  EXPECT_EQ(stars, 12u) << dump;
  EXPECT_NE(dump.find("30 31 39 35"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("34 39 32 39"), std::string::npos) << dump;
}

TEST(CardMasking, LeavesWhatSupportNeeds) {
  const struct {
    const char* text;
  } kept[] = {
      {"serial 0042, 1086 bytes, 12 ms"},
      {"at 20261213125800"},
      {"length 0055 and 0014"},
      {"frame refused: length digits wrong"},
      {"code 9000 at 2026-12-13 12:58:00"},
      {"a 12-digit run failing Luhn 500000000001"},
  };
  for (const auto& text : kept) {
    EXPECT_EQ(ShownText(text.text), text.text);
  }
  // The amount field, even when its 12 digits would pass the Luhn check,
  // and a reply's text in field 3.
  const auto request = AnnotateMessage(
      Request({"01", "0000", "9410000000001234=2512", "00", "500000000009"}));
  EXPECT_EQ(FieldLine(request, 5), "500000000009");
  EXPECT_EQ(FieldLine(request, 3), "************1234*****");
  const auto reply = AnnotateMessage(
      Request({"9000", "", "frame refused: length digits wrong"}, "00"));
  EXPECT_EQ(FieldLine(reply, 3), "frame refused: length digits wrong");
}

}  // namespace
}  // namespace qorcat::framing
