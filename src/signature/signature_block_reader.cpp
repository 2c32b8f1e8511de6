#include "signature/signature_block_reader.h"

#include <algorithm>

#include "signature/signature_block_format.h"

namespace qorcat::signature {
namespace {

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

std::optional<SignatureBlockContents> ReadSignatureBlock(
    std::span<const std::uint8_t> block) {
  constexpr std::size_t kEmptyBlockSize =
      kBlockPayloadOffset + kBlockCheckByteSize;
  if (block.size() < kEmptyBlockSize ||
      !std::equal(block.begin(), block.begin() + kBlockTagSize, kBlockTag)) {
    return std::nullopt;
  }
  const std::uint8_t type = block[kBlockTypeOffset];
  if (type != kPayloadBlockType && type != kSealedBlockType) {
    return std::nullopt;
  }
  const auto digits = block.subspan(kBlockLengthOffset, kBlockLengthDigits);
  if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  std::size_t payloadLength = 0;
  for (const std::uint8_t digit : digits) {
    payloadLength = payloadLength * 10 + (digit - '0');
  }
  const auto acks = block.subspan(kBlockAckOffset, kBlockAckCount);
  if (!std::all_of(acks.begin(), acks.end(),
                   [](std::uint8_t byte) { return byte == kBlockAck; }) ||
      block.size() != payloadLength + kEmptyBlockSize) {
    return std::nullopt;
  }
  const std::size_t checkOffset = kBlockPayloadOffset + payloadLength;
  if (block[checkOffset] != BlockCheckByte(block, checkOffset)) {
    return std::nullopt;
  }
  return SignatureBlockContents{
      type, block.subspan(kBlockPayloadOffset, payloadLength)};
}

std::optional<OpenedSignature> OpenSignatureBlock(
    std::span<const std::uint8_t> block, std::string_view masterKeyText) {
  const auto contents = ReadSignatureBlock(block);
  if (!contents || contents->type != kSealedBlockType) return std::nullopt;
  return OpenEnvelope(contents->payload, masterKeyText);
}

}  // namespace qorcat::signature
