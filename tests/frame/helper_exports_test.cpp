// The helper exports through libQorCatSSL.so: every output bounded by the
// caller's size, refusals with their result codes, and messages that the
// library's own framing reads back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framing/crc16.h"
#include "qorcatssl.h"

namespace {

// What a caller's buffer holds before a call, to show which bytes the call
// wrote.
constexpr char kUntouched = '#';
// The byte counterpart of kUntouched, used for byte buffers.
constexpr std::uint8_t kUntouchedByte = 0xEE;

// The literal is split because "\x1C1004" would be read as one long hex escape. The result is the
// field "01", an FS, then the field "1004": seven bytes.
const std::string kFields =
    "01\x1C"
    "1004";
// QorCat_BuildMessage("TERM0001", "D1", "D1", kFields): the example of
// docs/host-message.md.
const std::vector<std::uint8_t> kExample = {
    0x02, 0x00, 0x55, 'T', 'E', 'R',  'M', '0', '0', '0', '1',  ' ',  ' ', ' ',
    ' ',  ' ',  ' ',  ' ', ' ', ' ',  ' ', ' ', ' ', ' ', ' ',  ' ',  ' ', ' ',
    '0',  '0',  '0',  '0', 'D', '1',  ' ', ' ', ' ', ' ', ' ',  ' ',  'D', '1',
    0x00, 0x14, 0x1C, '0', '1', 0x1C, '1', '0', '0', '4', 0x03, 0x36, 0xDC};

// Reads out only up to its first zero, so each call checked with it must have written one. A
// refusal that expects "" therefore means a zero at out[0].
std::string Text(const std::vector<char>& out) { return out.data(); }

// The bytes of out from offset on all still kUntouched.
bool UntouchedFrom(const std::vector<char>& out, std::size_t offset) {
  // An offset at or past the end leaves nothing to check and counts as untouched.
  for (std::size_t i = offset; i < out.size(); ++i) {
    if (out[i] != kUntouched) return false;
  }
  return true;
}

TEST(BuildMessage, WritesTheDocumentedExample) {
  std::vector<std::uint8_t> message(kExample.size(), kUntouchedByte);
  // The call returns the number of bytes written. That is 55 here: 48 bytes of fixed framing plus
  // the seven bytes of kFields.
  ASSERT_EQ(
      QorCat_BuildMessage("TERM0001", "D1", "D1", kFields.c_str(),
                          message.data(), static_cast<int>(message.size())),
      static_cast<int>(kExample.size()));
  EXPECT_EQ(message, kExample);
  std::uint8_t crc[2];
  // The CRC is taken over everything but the last two bytes, and those two bytes must be exactly
  // that CRC.
  qorcat::framing::StoreCrc(
      qorcat::framing::Crc16(std::span(message).first(message.size() - 2)),
      crc);
  EXPECT_EQ(message[53], crc[0]);
  EXPECT_EQ(message[54], crc[1]);
}

TEST(BuildMessage, WritesNothingButTheMessageAndRefusesWhatDoesNotFit) {
  // The framing takes 48 bytes, so 9951 bytes of fields make 9999, the largest length four digits
  // hold. One byte more cannot be framed however large the buffer is.
  const std::string tooLongForAnyMessage(9999 - 48 + 1, 'x');
  const std::string longestFields(9999 - 48, 'x');
  struct Case {
    const char* name;
    const char* terminal;
    const char* code;
    const char* shortCode;
    const char* fields;
    bool nullMessage;
    int size;
    int expected;
  };
  // 55, the exact size of the example message.
  const int exact = static_cast<int>(kExample.size());
  // The terminal may have at most 8 characters, the code at most 8, and the short code at most 2.
  // A null message, or a size of zero or below, is refused outright.
  const Case cases[] = {
      {"exact size", "TERM0001", "D1", "D1", kFields.c_str(), false, exact,
       exact},
      {"one byte short", "TERM0001", "D1", "D1", kFields.c_str(), false,
       exact - 1, QORCAT_DOES_NOT_FIT},
      {"null texts are empty", nullptr, nullptr, nullptr, nullptr, false, 48,
       48},
      {"9999 bytes", "T", "D1", "D1", longestFields.c_str(), false, 9999, 9999},
      {"past four length digits", "T", "D1", "D1", tooLongForAnyMessage.c_str(),
       false, 20000, QORCAT_DOES_NOT_FIT},
      {"terminal of 9", "TERM00012", "D1", "D1", "", false, exact,
       QORCAT_BAD_ARGUMENT},
      {"code of 9", "T", "D1       X", "D1", "", false, exact,
       QORCAT_BAD_ARGUMENT},
      {"short code of 3", "T", "D1", "D1 ", "", false, exact,
       QORCAT_BAD_ARGUMENT},
      {"null message", "T", "D1", "D1", "", true, exact, QORCAT_BAD_ARGUMENT},
      {"size 0", "T", "D1", "D1", "", false, 0, QORCAT_BAD_ARGUMENT},
      {"negative size", "T", "D1", "D1", "", false, -1, QORCAT_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte more than the caller states, which must stay untouched.
    std::vector<std::uint8_t> buffer(20001, kUntouchedByte);
    const int result =
        QorCat_BuildMessage(c.terminal, c.code, c.shortCode, c.fields,
                            c.nullMessage ? nullptr : buffer.data(), c.size);
    EXPECT_EQ(result, c.expected);
    // A refusal may write nothing at all, and a success may write nothing past the count it
    // returns.
    const std::size_t written =
        result > 0 ? static_cast<std::size_t>(result) : 0;
    for (std::size_t i = written; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kUntouchedByte) << "byte " << i;
    }
  }
}

TEST(MessageField, ReadsFieldsUpToTheDeclaredEnd) {
  // A reply at the start of a response buffer, followed by what an
  // earlier reply left there.
  std::vector<std::uint8_t> response(QORCAT_RESPONSE_SIZE, 0x1C);
  std::copy(kExample.begin(), kExample.end(), response.begin());
  struct Case {
    int index;
    int size;
    int expected;
    std::string text;
  };
  // Fields count from 1. The size includes the terminating zero, so "1004" needs 5. With size 4
  // the call refuses and leaves an empty text.
  const Case cases[] = {
      {1, 16, 2, "01"},
      {2, 16, 4, "1004"},  // the last field stops before ETX
      {2, 5, 4, "1004"},   // exactly room for the field and its zero
      {2, 4, QORCAT_DOES_NOT_FIT, ""},
      {3, 16, QORCAT_NO_SUCH_FIELD, ""},
      {0, 16, QORCAT_NO_SUCH_FIELD, ""},
      {-1, 16, QORCAT_NO_SUCH_FIELD, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.index) + " size " +
                 std::to_string(c.size));
    std::vector<char> out(32, kUntouched);
    EXPECT_EQ(QorCat_MessageField(response.data(), QORCAT_RESPONSE_SIZE,
                                  c.index, out.data(), c.size),
              c.expected);
    EXPECT_EQ(Text(out), c.text);
    // Nothing at or past the caller's stated size may be written.
    EXPECT_TRUE(UntouchedFrom(out, static_cast<std::size_t>(c.size)));
  }
}

TEST(MessageField, RefusesWhatIsNotAHostMessage) {
  // Returns a copy of kExample with the byte at offset replaced.
  const auto with = [](std::size_t offset, std::uint8_t byte) {
    auto message = kExample;
    message[offset] = byte;
    return message;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> message;
    int length;
    int expected;
  };
  const int whole = static_cast<int>(kExample.size());
  const Case cases[] = {
      {"length digits not decimal", with(2, 0x5A), whole,
       QORCAT_MALFORMED_MESSAGE},
      {"length digits past the bytes given", with(2, 0x56), whole,
       QORCAT_MALFORMED_MESSAGE},
      {"length digits below a frame", with(2, 0x40), whole,
       QORCAT_MALFORMED_MESSAGE},
      {"cut short", kExample, whole - 1, QORCAT_MALFORMED_MESSAGE},
      {"no STX", with(0, ' '), whole, QORCAT_MALFORMED_MESSAGE},
      {"no ETX", with(52, ' '), whole, QORCAT_MALFORMED_MESSAGE},
      {"no FS at 44", with(44, ' '), whole, QORCAT_MALFORMED_MESSAGE},
      {"three bytes", {0x02, 0x00, 0x03}, 3, QORCAT_MALFORMED_MESSAGE},
      {"negative length", kExample, -1, QORCAT_BAD_ARGUMENT},
      {"wrong CRC is not checked", with(54, 0x00), whole, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> out(16, kUntouched);
    EXPECT_EQ(QorCat_MessageField(c.message.data(), c.length, 1, out.data(),
                                  static_cast<int>(out.size())),
              c.expected);
    // Field 1 reads "01" on success. Every refusal must leave an empty text.
    EXPECT_EQ(Text(out), c.expected > 0 ? "01" : "");
  }
  // out starts with "x" to show that a refusal for a null message still writes an empty text.
  char out[8] = "x";
  EXPECT_EQ(QorCat_MessageField(nullptr, 55, 1, out, sizeof out),
            QORCAT_BAD_ARGUMENT);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(QorCat_MessageField(kExample.data(), 55, 1, nullptr, 8),
            QORCAT_BAD_ARGUMENT);
  EXPECT_EQ(QorCat_MessageField(kExample.data(), 55, 1, out, 0),
            QORCAT_BAD_ARGUMENT);
}

TEST(TextHelpers, VersionAndResultTextsAreBoundedBySize) {
  struct Case {
    const char* name;
    int (*call)(char*, int);
    int size;
    int expected;
    std::string text;
  };
  const auto version = [](char* out, int size) {
    return QorCat_Version(out, size);
  };
  const auto owed = [](char* out, int size) {
    return QorCat_ResultText(QORCAT_REVERSAL_INCOMPLETE, out, size);
  };
  const auto unknown = [](char* out, int size) {
    return QorCat_ResultText(12345, out, size);
  };
  const std::string owedText = "approval did not complete, reversal still owed";
  const int owedLength = static_cast<int>(owedText.size());
  // Each return is the text length without its zero, so the seven-character version needs size 8.
  // The unknown-result text is 14 characters.
  const Case cases[] = {
      {"version", version, 32, 7, "1.3.0.1"},
      {"version, exact room", version, 8, 7, "1.3.0.1"},
      {"version, no room for the zero", version, 7, QORCAT_DOES_NOT_FIT, ""},
      {"version, size 0", version, 0, QORCAT_BAD_ARGUMENT, ""},
      {"result 98", owed, 64, owedLength, owedText},
      {"result 98, one short", owed, owedLength, QORCAT_DOES_NOT_FIT, ""},
      {"unknown result", unknown, 64, 14, "unknown result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> out(64, kUntouched);
    // The zero is set ahead because a call with size 0 may not write even that. The untouched
    // check therefore starts at 1 in that case.
    out[0] = '\0';
    EXPECT_EQ(c.call(out.data(), c.size), c.expected);
    EXPECT_EQ(Text(out), c.text);
    EXPECT_TRUE(UntouchedFrom(out, std::max(1, c.size)));
  }
  EXPECT_EQ(QorCat_Version(nullptr, 8), QORCAT_BAD_ARGUMENT);
  EXPECT_EQ(QorCat_ResultText(0, nullptr, 8), QORCAT_BAD_ARGUMENT);
}

TEST(TextHelpers, VbTwinsAnswerAsThePlainNames) {
  std::array<char, 64> plain{};
  std::array<char, 64> twin{};
  EXPECT_EQ(VB_QorCat_Version(twin.data(), 64),
            QorCat_Version(plain.data(), 64));
  EXPECT_EQ(std::string(twin.data()), plain.data());
  EXPECT_EQ(VB_QorCat_ResultText(-22, twin.data(), 64),
            QorCat_ResultText(-22, plain.data(), 64));
  EXPECT_EQ(std::string(twin.data()), plain.data());
  std::array<std::uint8_t, 64> message{};
  // The twin builds the same 55 bytes into a 64-byte zeroed buffer.
  EXPECT_EQ(VB_QorCat_BuildMessage("TERM0001", "D1", "D1", kFields.c_str(),
                                   message.data(), 64),
            55);
  EXPECT_TRUE(std::equal(kExample.begin(), kExample.end(), message.begin()));
  // Although 64 bytes are passed, field 2 still ends at the message's declared end and reads
  // "1004".
  EXPECT_EQ(VB_QorCat_MessageField(message.data(), 64, 2, twin.data(), 64), 4);
  EXPECT_EQ(std::string(twin.data()), "1004");
}

}  // namespace
