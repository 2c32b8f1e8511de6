/*
 * Computes the check byte that closes a signature block from its payload bytes and one byte chosen
 * by the payload length, reading block only within its bounds.
 */
#include "signature/signature_block_format.h"

namespace qorcat::signature {
namespace {

using framing::kSignatureBlockPayloadOffset;

constexpr std::uint8_t kCheckByteBits = 0x20;
constexpr std::size_t kShortBlockCheckOffset = 1;

std::uint8_t ByteAt(std::span<const std::uint8_t> block, std::size_t offset) {
  return offset < block.size() ? block[offset] : std::uint8_t{0};
}

}  // namespace

std::uint8_t BlockCheckByte(std::span<const std::uint8_t> block,
                            std::size_t length) {
  std::uint8_t x = 0;
  for (std::size_t i = kSignatureBlockPayloadOffset;
       i + 1 < length && i < block.size(); ++i) {
    x ^= block[i];
  }
  // y is an offset into the whole block, so a 3-byte payload gives length 16 and takes y from
  // offset 3.
  const std::size_t yOffset = length > kSignatureBlockPayloadOffset
                                  ? length - kSignatureBlockPayloadOffset
                                  : kShortBlockCheckOffset;
  return static_cast<std::uint8_t>((x ^ ByteAt(block, yOffset)) |
                                   kCheckByteBits);
}

}  // namespace qorcat::signature
