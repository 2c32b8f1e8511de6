#include "approval/signature_block.h"

#include <algorithm>
#include <array>
#include <string>

#include "approval/approval_texts.h"
#include "framing/text_up_to_zero.h"
#include "platform/file_io.h"
#include "platform/notice.h"
#include "qorcatssl.h"
#include "signature/signature_codec.h"

namespace qorcat::approval {
namespace {

using signature::kBlockPayloadOffset;
using signature::kSignatureBitmapSize;

constexpr std::size_t kStoredRowSize = 16;
constexpr std::size_t kStoredRows = 64;
constexpr std::size_t kStripSize = kStoredRows;

// Writes "SIG", the block type, the payload length as "%04d" and the five
// ACK bytes. payloadLength <= kMaxBlockPayloadSize, so four digits hold it.
void WriteBlockPrefix(std::span<std::uint8_t, kSignatureBlockBufferSize> block,
                      std::uint8_t type, std::size_t payloadLength) {
  std::copy_n(signature::kBlockTag, signature::kBlockTagSize, block.begin());
  block[signature::kBlockTypeOffset] = type;
  std::size_t value = payloadLength;
  for (std::size_t i = signature::kBlockLengthDigits; i-- > 0;) {
    block[signature::kBlockLengthOffset + i] =
        static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
  std::fill_n(block.begin() + signature::kBlockAckOffset,
              signature::kBlockAckCount, signature::kBlockAck);
}

// Writes prefix and payload; returns the block length before the check
// byte. payload.size() <= kMaxBlockPayloadSize.
std::size_t WritePayloadBlock(
    std::span<std::uint8_t, kSignatureBlockBufferSize> block, std::uint8_t type,
    std::span<const std::uint8_t> payload) {
  WriteBlockPrefix(block, type, payload.size());
  std::copy(payload.begin(), payload.end(),
            block.begin() + kBlockPayloadOffset);
  return kBlockPayloadOffset + payload.size();
}

// Seals the image's picture into an envelope and writes it as a "SIGK"
// block. Returns QORCAT_OK with the block length before the check byte in
// length, or the sealer's failure with block untouched.
int WriteSealedBlock(std::span<std::uint8_t, kSignatureBlockBufferSize> block,
                     std::size_t& length,
                     std::span<const char, kSignatureHeaderSize> header,
                     std::span<const std::uint8_t, kSignatureImageSize> image) {
  const signature::SignatureBitmap bitmap =
      RearrangeBitmap(image.subspan<kImageHeaderSize, kSignatureBitmapSize>());
  std::array<std::uint8_t, signature::kEnvelopeBufferSize> envelope{};
  std::int32_t envelopeLength = 0;
  const std::span<const std::uint8_t, kSignatureHeaderSize> headerBytes(
      reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  const int sealed = signature::SealingCodec().SealSignature(
      envelope, envelopeLength, headerBytes, bitmap);
  if (sealed != QORCAT_OK) return sealed;
  static_assert(signature::kMaxEnvelopeSize <= signature::kMaxBlockPayloadSize);
  length = WritePayloadBlock(
      block, signature::kSealedBlockType,
      std::span(envelope).first(static_cast<std::size_t>(envelopeLength)));
  return QORCAT_OK;
}

}  // namespace

std::uint8_t ReverseBits(std::uint8_t byte) {
  std::uint8_t mirrored = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if ((byte >> bit) & 1) mirrored |= static_cast<std::uint8_t>(0x80 >> bit);
  }
  return mirrored;
}

signature::SignatureBitmap RearrangeBitmap(
    std::span<const std::uint8_t, kSignatureBitmapSize> pixels) {
  // Row r from the top is stored row 63 - r.
  signature::SignatureBitmap bitmap{};
  for (std::size_t strip = 0; strip < kStoredRowSize; ++strip) {
    for (std::size_t row = 0; row < kStoredRows; ++row) {
      const std::uint8_t stored =
          pixels[(kStoredRows - 1 - row) * kStoredRowSize + strip];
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
    case 'P':
    case 'K':
      if (signatureData.size() > signature::kMaxBlockPayloadSize) {
        return QORCAT_SIGNATURE_TOO_LONG;
      }
      length = WritePayloadBlock(
          block, static_cast<std::uint8_t>(signatureType), signatureData);
      break;
    case 'B': {
      if (signatureData.size() >= kSignaturePathBufferSize) {
        return QORCAT_SIGNATURE_PATH_TOO_LONG;
      }
      // The path: the bytes before the first zero byte.
      const std::string path(framing::TextUpToZero(signatureData));
      const auto image = platform::ReadFilePrefix(path, kSignatureImageSize);
      if (!image) {
        platform::ShowNotice(path + kSignatureFileMissingText);
        return QORCAT_SIGNATURE_FILE_MISSING;
      }
      if (image->size() < kSignatureImageSize) {
        return QORCAT_SIGNATURE_FILE_TOO_SHORT;
      }
      const auto bytes = std::span(
          reinterpret_cast<const std::uint8_t*>(image->data()), image->size());
      const int sealed = WriteSealedBlock(block, length, header,
                                          bytes.first<kSignatureImageSize>());
      if (sealed != QORCAT_OK) return sealed;
      break;
    }
    case 'C': {
      if (signatureData.size() < kSignatureImageSize) {
        return QORCAT_SIGNATURE_IMAGE_TOO_SHORT;
      }
      const int sealed = WriteSealedBlock(
          block, length, header, signatureData.first<kSignatureImageSize>());
      if (sealed != QORCAT_OK) return sealed;
      break;
    }
    default:
      // Nothing is written: the block is the check byte alone.
      break;
  }
  block[length] = signature::BlockCheckByte(block, length);
  blockLength = static_cast<int>(length + signature::kBlockCheckByteSize);
  return QORCAT_OK;
}

}  // namespace qorcat::approval
