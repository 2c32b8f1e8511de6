// The signature block of an approval, built by the signature layer
// (signature/signature_block_builder.h) from the customer's signature in
// one of four forms chosen by a type character:
//   'P', 'K'  a ready payload, passed through under "SIGP" / "SIGK";
//   'B'       the path of a monochrome bitmap file, read here;
//   'C'       the monochrome bitmap image itself, in memory.
// The bitmap forms are re-arranged, sealed into a signature envelope with
// the signature header and sent under "SIGK". Any other type character
// gives the one-byte block made of the check byte alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "signature/envelope_format.h"
#include "signature/signature_block_format.h"

namespace qorcat::approval {

// A path and its terminator.
inline constexpr std::size_t kSignaturePathBufferSize = 1024;
using signature::kSignatureBlockBufferSize;
using signature::kSignatureHeaderSize;

// Builds the signature block at the start of block and sets blockLength to
// its length, check byte included. block is the caller's zero-filled
// buffer; the incoming value of blockLength is not used.
//
// signatureData holds, by type:
//   'P', 'K'  the payload, at most 1266 bytes;
//   'B'       the path as bytes, fewer than 1024; it ends at the first zero
//             byte if there is one;
//   'C'       the image; its length must be at least 1086 and only its
//             first 1086 bytes are read.
// header is the 81-character signature header, used by 'B' and 'C' only.
//
// Results (block and blockLength are untouched unless QORCAT_OK):
//   QORCAT_OK
//   QORCAT_SIGNATURE_FILE_MISSING     'B' file cannot be opened or read;
//                                     the operator is shown the path
//                                     followed by kSignatureFileMissingText
//   QORCAT_SIGNATURE_TOO_LONG         'P'/'K' payload over 1266 bytes
//   QORCAT_SIGNATURE_PATH_TOO_LONG    'B' path of 1024 bytes or more
//   QORCAT_SIGNATURE_FILE_TOO_SHORT   'B' file under 1086 bytes
//   QORCAT_SIGNATURE_IMAGE_TOO_SHORT  'C' image under 1086 bytes
// Seals with signature::SealingCodec(): callers hold the lock that
// serializes exported calls.
int BuildSignatureBlock(
    std::span<std::uint8_t, kSignatureBlockBufferSize> block, int& blockLength,
    std::span<const char, kSignatureHeaderSize> header, char signatureType,
    std::span<const std::uint8_t> signatureData);

}  // namespace qorcat::approval
