/*
 * Checks that ReadSignatureBlock accepts only a block of exact form. That form is the tag SIG, a
 * type letter, four digits giving the payload length, five 0x06 bytes, the payload, and a check
 * byte. It also checks that OpenSignatureBlock further requires type K and an envelope it can
 * open.
 */
#include "signature/signature_block_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature/signature_block_format.h"
#include "signature/signature_codec.h"

namespace qorcat::signature {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// "SIGP", 0003, five ACKs, abc and its check byte.
const std::vector<std::uint8_t> kAbcBlock =
    Bytes(std::string("SIGP0003\x06\x06\x06\x06\x06"
                      "abc\x73"));

TEST(ReadSignatureBlock, HandsOutTheCheckedPayload) {
  // kAbcBlock is 17 bytes: the type at 3, digits at 4 to 7, ACKs at 8 to 12, the payload at 13 to
  // 15, and the check byte at 16.
  const auto contents = ReadSignatureBlock(kAbcBlock);
  ASSERT_TRUE(contents.has_value());
  EXPECT_EQ(contents->type, 'P');
  EXPECT_EQ(std::string(contents->payload.begin(), contents->payload.end()),
            "abc");

  const auto empty =
      ReadSignatureBlock(Bytes(std::string("SIGK0000\x06\x06\x06\x06\x06"
                                           "\x69")));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->type, 'K');
  EXPECT_TRUE(empty->payload.empty());
}

TEST(ReadSignatureBlock, RefusesBlocksOutOfForm) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  // Setting offset 7 to '4' makes the length 0004, more than the three payload bytes. Offset 14
  // changes a payload byte into another valid one, so the refusal has to come from the check byte.
  const Case changes[] = {
      {"tag", 0, 'X'},          {"unknown type", 3, 'B'}, {"digit", 7, '4'},
      {"non-digit", 5, ' '},    {"ack", 12, 0x05},        {"payload", 14, 'x'},
      {"check byte", 16, 0x53},
  };
  for (const Case& c : changes) {
    auto block = kAbcBlock;
    block[c.offset] = c.value;
    EXPECT_FALSE(ReadSignatureBlock(block).has_value()) << c.name;
  }
  auto longer = kAbcBlock;
  longer.push_back(0);
  EXPECT_FALSE(ReadSignatureBlock(longer).has_value());
  for (std::size_t size = 0; size < kAbcBlock.size(); ++size) {
    EXPECT_FALSE(
        ReadSignatureBlock(std::span(kAbcBlock).first(size)).has_value())
        << size << " bytes";
  }
}

TEST(OpenSignatureBlock, OpensTheEnvelopeOfASigkBlockOnly) {
  std::array<std::uint8_t, kSignatureHeaderSize> header{};
  header.fill('H');
  SignatureBitmap bitmap{};
  bitmap[100] = 0x5A;
  std::array<std::uint8_t, kEnvelopeBufferSize> envelope{};
  std::int32_t length = 0;
  SealingCodec().SealSignature(envelope, length, header, bitmap);

  // Adding 10000 and dropping the first digit zero-pads the length to four digits. For example, a
  // length of 121 gives 10121 and then 0121.
  const std::string digits = std::to_string(10000 + length).substr(1);
  std::string prefix = "SIGK" + digits + "\x06\x06\x06\x06\x06";
  std::vector<std::uint8_t> block = Bytes(prefix);
  block.insert(block.end(), envelope.begin(), envelope.begin() + length);
  block.push_back(BlockCheckByte(block, block.size()));

  const auto opened = OpenSignatureBlock(block);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->bitmap, bitmap);

  block[3] = 'P';
  // After the type is rewritten, a fresh check byte is computed over all but the last byte. The
  // block therefore still reads, and only its type stops it from opening.
  block.back() = BlockCheckByte(block, block.size() - 1);
  ASSERT_TRUE(ReadSignatureBlock(block).has_value());
  EXPECT_FALSE(OpenSignatureBlock(block).has_value());
}

}  // namespace
}  // namespace qorcat::signature
