/*
 * Builds a signature block by type. Every type but 'B' goes straight to the signature layer. For
 * 'B', the path's length is checked, the file's first image-size bytes are read, and those bytes
 * are handed on under the image type.
 */
#include "approval/signature_block.h"

#include <string>

#include "approval/approval_texts.h"
#include "framing/text_up_to_zero.h"
#include "platform/file_io.h"
#include "platform/notice.h"
#include "qorcatssl.h"
#include "signature/signature_block_builder.h"

namespace qorcat::approval {
namespace {

// The type whose signatureData is a file path rather than a payload or an image.
constexpr char kFileSignatureType = 'B';

}  // namespace

int BuildSignatureBlock(
    std::span<std::uint8_t, kSignatureBlockBufferSize> block, int& blockLength,
    std::span<const char, kSignatureHeaderSize> header, char signatureType,
    std::span<const std::uint8_t> signatureData) {
  if (signatureType != kFileSignatureType) {
    return signature::BuildSignatureBlock(block, blockLength, header,
                                          signatureType, signatureData);
  }
  // The file's image, built as the in-memory form.
  if (signatureData.size() >= kSignaturePathBufferSize) {
    // This checks the whole span's length, before the path is cut at a zero byte.
    return QORCAT_SIGNATURE_PATH_TOO_LONG;
  }
  // The path: the bytes before the first zero byte.
  const std::string path(framing::TextUpToZero(signatureData));
  const auto image =
      platform::ReadFilePrefix(path, signature::kSignatureImageSize);
  if (!image) {
    platform::ShowNotice(path + kSignatureFileMissingText);
    return QORCAT_SIGNATURE_FILE_MISSING;
  }
  // A file shorter than the image size yields fewer bytes, and the builder is only ever given a
  // full image.
  if (image->size() < signature::kSignatureImageSize) {
    return QORCAT_SIGNATURE_FILE_TOO_SHORT;
  }
  return signature::BuildSignatureBlock(
      block, blockLength, header, signature::kImageSignatureType,
      std::span(reinterpret_cast<const std::uint8_t*>(image->data()),
                image->size()));
}

}  // namespace qorcat::approval
