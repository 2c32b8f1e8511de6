#include "framing/message_annotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "framing/stream_marks.h"
#include "signature/signature_block_format.h"
#include "transport/control_bytes.h"

namespace qorcat::framing {
namespace {

// The annotator recognises the conversation's bytes by its own names for
// them; they must stay the bytes the transport and the signature block
// builder send.
static_assert(kEnq == transport::kEnq);
static_assert(kAck == transport::kAck);
static_assert(kAcknowledgementSize == transport::kAcknowledgementSize);
static_assert(kDle == transport::kDle);
static_assert(kEsc == transport::kEsc);
static_assert(kSignatureBlockPrefixSize == signature::kBlockPayloadOffset);
static_assert(kSignatureBlockOverhead ==
              signature::kBlockPayloadOffset + signature::kBlockCheckByteSize);

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

std::vector<std::uint8_t> Message() {
  std::vector<std::uint8_t> message(256);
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
  EXPECT_EQ(shown, Joined(AnnotateMessage(message, hidden)));
  EXPECT_NE(Joined(AnnotateMessage(message)).find("TERMID01"),
            std::string::npos);
}

}  // namespace
}  // namespace qorcat::framing
