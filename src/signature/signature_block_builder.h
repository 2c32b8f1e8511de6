// Building the signature block (framing/signature_block_layout.h) from the
// customer's signature held in memory, in one of the forms chosen by a
// type character:
//   'P', 'K'  a ready payload, passed through under "SIGP" / "SIGK";
//   'C'       the monochrome bitmap image, re-arranged, sealed into a
//             signature envelope with the signature header and sent under
//             "SIGK".
// Any other type character gives the one-byte block made of the check byte
// alone. (The approval's 'B' form names a file: the approval reads it and
// passes its image as 'C'.)
//
// Bitmap image: a 62-byte header, skipped unread, then 64 stored rows of 16
// bytes, the bottom row of the 128 x 64 picture first, the leftmost pixel
// in the most significant bit: 1086 bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "signature/envelope_format.h"
#include "signature/signature_block_format.h"

namespace qorcat::signature {

inline constexpr char kImageSignatureType = 'C';
inline constexpr std::size_t kImageHeaderSize = 62;
inline constexpr std::size_t kSignatureImageSize =
    kImageHeaderSize + kSignatureBitmapSize;

// The byte with its bit order mirrored: bit 0 becomes bit 7, bit 1 bit 6,
// and so on.
std::uint8_t ReverseBits(std::uint8_t byte);

// The bitmap that is sealed, from the 1024 pixel bytes of an image: rows
// turned top first, every bit inverted, then cut into 16 vertical strips of
// 8 pixels (strip 0 leftmost), each 64 bytes from the top row down, with
// the leftmost pixel of a byte in its least significant bit.
SignatureBitmap RearrangeBitmap(
    std::span<const std::uint8_t, kSignatureBitmapSize> pixels);

// Builds the signature block at the start of block and sets blockLength to
// its length, check byte included. block is the caller's zero-filled
// buffer; the incoming value of blockLength is not used.
//
// signatureData holds, by type:
//   'P', 'K'  the payload, at most 1266 bytes;
//   'C'       the image; its length must be at least 1086 and only its
//             first 1086 bytes are read.
// header is the 81-character signature header, used by 'C' only.
//
// Results (block and blockLength are untouched unless QORCAT_OK):
//   QORCAT_OK
//   QORCAT_SIGNATURE_TOO_LONG         'P'/'K' payload over 1266 bytes
//   QORCAT_SIGNATURE_IMAGE_TOO_SHORT  'C' image under 1086 bytes
// Sealing itself cannot fail (signature_codec.h).
// Seals with SealingCodec(): callers hold the lock that serializes exported
// calls.
int BuildSignatureBlock(
    std::span<std::uint8_t, kSignatureBlockBufferSize> block, int& blockLength,
    std::span<const char, kSignatureHeaderSize> header, char signatureType,
    std::span<const std::uint8_t> signatureData);

}  // namespace qorcat::signature
