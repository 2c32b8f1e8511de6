/*
 * Checks a received signature block field by field: tag, type, length digits, acknowledgement
 * bytes, exact size and check byte. It then hands out the payload as a view into the caller's
 * bytes. OpenSignatureBlock runs that check before OpenEnvelope, and only for sealed blocks.
 */
#include "signature/signature_block_reader.h"

#include <algorithm>

#include "framing/character_classes.h"
#include "signature/signature_block_format.h"

namespace qorcat::signature {
namespace {

using framing::IsDigit;
using framing::kAcknowledgement;
using framing::kAcknowledgementSize;
using framing::kPayloadBlockType;
using framing::kSealedBlockType;
using framing::kSignatureBlockAckOffset;
using framing::kSignatureBlockLengthDigits;
using framing::kSignatureBlockLengthOffset;
using framing::kSignatureBlockOverhead;
using framing::kSignatureBlockPayloadOffset;
using framing::kSignatureBlockTag;
using framing::kSignatureBlockTagSize;
using framing::kSignatureBlockTypeOffset;

}  // namespace

std::optional<SignatureBlockContents> ReadSignatureBlock(
    std::span<const std::uint8_t> block) {
  // The size test comes first so that every fixed-offset read below stays inside block.
  if (block.size() < kSignatureBlockOverhead ||
      !std::equal(block.begin(), block.begin() + kSignatureBlockTagSize,
                  kSignatureBlockTag)) {
    return std::nullopt;
  }
  const std::uint8_t type = block[kSignatureBlockTypeOffset];
  if (type != kPayloadBlockType && type != kSealedBlockType) {
    return std::nullopt;
  }
  const auto digits =
      block.subspan(kSignatureBlockLengthOffset, kSignatureBlockLengthDigits);
  // Each digit is checked before parsing, so "00a7" is refused rather than turned into a number.
  if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  std::size_t payloadLength = 0;
  for (const std::uint8_t digit : digits) {
    payloadLength = payloadLength * 10 + (digit - '0');
  }
  const auto acks =
      block.subspan(kSignatureBlockAckOffset, kAcknowledgementSize);
  if (!std::equal(acks.begin(), acks.end(), kAcknowledgement.begin()) ||
      block.size() != payloadLength + kSignatureBlockOverhead) {
    return std::nullopt;
  }
  // Because the size is exact, the check byte is the block's last byte.
  const std::size_t checkOffset = kSignatureBlockPayloadOffset + payloadLength;
  if (block[checkOffset] != BlockCheckByte(block, checkOffset)) {
    return std::nullopt;
  }
  // The payload span points into block, so it is valid only as long as the caller's bytes are.
  return SignatureBlockContents{
      type, block.subspan(kSignatureBlockPayloadOffset, payloadLength)};
}

std::optional<OpenedSignature> OpenSignatureBlock(
    std::span<const std::uint8_t> block, std::string_view masterKeyText) {
  const auto contents = ReadSignatureBlock(block);
  if (!contents || contents->type != kSealedBlockType) return std::nullopt;
  return OpenEnvelope(contents->payload, masterKeyText);
}

}  // namespace qorcat::signature
