/*
 * Builds a signature block in the caller's buffer: a fixed prefix, then a payload. Payload types
 * are copied through. An image is re-arranged into the sealed bitmap, sealed together with the
 * header by the shared SealingCodec instance, and its envelope is written as the payload of a
 * "SIGK" block. BuildSignatureBlock then writes the check byte, computed from the bytes just
 * built, right after them.
 */
#include "signature/signature_block_builder.h"

#include <algorithm>
#include <array>

#include "qorcatssl.h"
#include "signature/signature_codec.h"

namespace qorcat::signature {
namespace {

using framing::kSignatureBlockPayloadOffset;

constexpr std::size_t kStoredRowSize = 16;
constexpr std::size_t kStoredRows = 64;
constexpr std::size_t kStripSize = kStoredRows;

// Writes "SIG", the block type, the payload length as "%04d" and the
// acknowledgement trailer. payloadLength <= kMaxBlockPayloadSize, so four
// digits hold it.
void WriteBlockPrefix(std::span<std::uint8_t, kSignatureBlockBufferSize> block,
                      std::uint8_t type, std::size_t payloadLength) {
  std::copy_n(framing::kSignatureBlockTag, framing::kSignatureBlockTagSize,
              block.begin());
  block[framing::kSignatureBlockTypeOffset] = type;
  std::size_t value = payloadLength;
  // Digits are written from the last position back, the lowest decimal digit first: 57 becomes
  // "0057" and 1266 becomes "1266".
  for (std::size_t i = framing::kSignatureBlockLengthDigits; i-- > 0;) {
    block[framing::kSignatureBlockLengthOffset + i] =
        static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
  std::copy(framing::kAcknowledgement.begin(), framing::kAcknowledgement.end(),
            block.begin() + framing::kSignatureBlockAckOffset);
}

// Writes prefix and payload; returns the block length before the check
// byte. payload.size() <= kMaxBlockPayloadSize.
std::size_t WritePayloadBlock(
    std::span<std::uint8_t, kSignatureBlockBufferSize> block, std::uint8_t type,
    std::span<const std::uint8_t> payload) {
  WriteBlockPrefix(block, type, payload.size());
  std::copy(payload.begin(), payload.end(),
            block.begin() + kSignatureBlockPayloadOffset);
  // The check byte goes at this offset, right after the payload's last byte.
  return kSignatureBlockPayloadOffset + payload.size();
}

// Seals the image's picture into an envelope and writes it as a "SIGK"
// block. Returns the block length before the check byte.
std::size_t WriteSealedBlock(
    std::span<std::uint8_t, kSignatureBlockBufferSize> block,
    std::span<const char, kSignatureHeaderSize> header,
    std::span<const std::uint8_t, kSignatureImageSize> image) {
  const SignatureBitmap bitmap =
      RearrangeBitmap(image.subspan<kImageHeaderSize, kSignatureBitmapSize>());
  std::array<std::uint8_t, kEnvelopeBufferSize> envelope{};
  std::int32_t envelopeLength = 0;
  const std::span<const std::uint8_t, kSignatureHeaderSize> headerBytes(
      reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  SealingCodec().SealSignature(envelope, envelopeLength, headerBytes, bitmap);
  // This assert lets the envelope go to WritePayloadBlock without the size check that the payload
  // types need.
  static_assert(kMaxEnvelopeSize <= kMaxBlockPayloadSize);
  return WritePayloadBlock(
      block, framing::kSealedBlockType,
      std::span(envelope).first(static_cast<std::size_t>(envelopeLength)));
}

}  // namespace

std::uint8_t ReverseBits(std::uint8_t byte) {
  std::uint8_t mirrored = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // For example 0x01 becomes 0x80 and 0x0F becomes 0xF0.
    if ((byte >> bit) & 1) mirrored |= static_cast<std::uint8_t>(0x80 >> bit);
  }
  return mirrored;
}

SignatureBitmap RearrangeBitmap(
    std::span<const std::uint8_t, kSignatureBitmapSize> pixels) {
  // Row r from the top is stored row 63 - r.
  SignatureBitmap bitmap{};
  for (std::size_t strip = 0; strip < kStoredRowSize; ++strip) {
    for (std::size_t row = 0; row < kStoredRows; ++row) {
      // Strip 2 of top row 0 reads pixels[63 * 16 + 2] = pixels[1010] and writes it to bitmap[2 *
      // 64 + 0] = bitmap[128].
      const std::uint8_t stored =
          pixels[(kStoredRows - 1 - row) * kStoredRowSize + strip];
      // A stored 0xFE, whose only 0 bit is the strip's rightmost pixel, inverts to 0x01 and
      // reverses to 0x80, so that pixel lands in the most significant bit.
      bitmap[strip * kStripSize + row] =
          ReverseBits(static_cast<std::uint8_t>(~stored));
    }
  }
  return bitmap;
}

int BuildSignatureBlock(
    std::span<std::uint8_t, kSignatureBlockBufferSize> block, int& blockLength,
    std::span<const char, kSignatureHeaderSize> header, char signatureType,
    std::span<const std::uint8_t> signatureData) {
  std::size_t length = 0;
  switch (signatureType) {
    case framing::kPayloadBlockType:
    case framing::kSealedBlockType:
      if (signatureData.size() > kMaxBlockPayloadSize) {
        return QORCAT_SIGNATURE_TOO_LONG;
      }
      length = WritePayloadBlock(
          block, static_cast<std::uint8_t>(signatureType), signatureData);
      break;
    case kImageSignatureType:
      // Longer data is accepted, but only its first 1086 bytes are read.
      if (signatureData.size() < kSignatureImageSize) {
        return QORCAT_SIGNATURE_IMAGE_TOO_SHORT;
      }
      length = WriteSealedBlock(block, header,
                                signatureData.first<kSignatureImageSize>());
      break;
    default:
      // Nothing is written: the block is the check byte alone.
      break;
  }
  // For any other type, length stays 0: no payload is summed, and the check byte is taken from
  // byte 1 of block and written at offset 0.
  block[length] = BlockCheckByte(block, length);
  blockLength =
      static_cast<int>(length + framing::kSignatureBlockCheckByteSize);
  return QORCAT_OK;
}

}  // namespace qorcat::signature
