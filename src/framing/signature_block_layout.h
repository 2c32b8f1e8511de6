// The outer layout of the signature block that carries a signature to the
// host, n being the payload length:
//   0    3  "SIG"
//   3    1  block type: "P" or "K" for a ready payload, "K" for an envelope
//   4    4  n as four decimal digits
//   8    5  the acknowledgement trailer, ACK five times
//   13   n  payload
//   13+n 1  check byte (signature/signature_block_format.h)
// The annotator recognises blocks by it; the signature layer builds and
// reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framing/control_bytes.h"

namespace qorcat::framing {

inline constexpr char kSignatureBlockTag[] = "SIG";
inline constexpr std::size_t kSignatureBlockTagSize = 3;
inline constexpr std::size_t kSignatureBlockTypeOffset = 3;
inline constexpr std::uint8_t kPayloadBlockType = 'P';
inline constexpr std::uint8_t kSealedBlockType = 'K';
inline constexpr std::size_t kSignatureBlockLengthOffset = 4;
inline constexpr std::size_t kSignatureBlockLengthDigits = 4;
inline constexpr std::size_t kSignatureBlockAckOffset = 8;
inline constexpr std::size_t kSignatureBlockPayloadOffset =
    kSignatureBlockAckOffset + kAcknowledgementSize;
inline constexpr std::size_t kSignatureBlockCheckByteSize = 1;
// Everything of a block but its payload.
inline constexpr std::size_t kSignatureBlockOverhead =
    kSignatureBlockPayloadOffset + kSignatureBlockCheckByteSize;

}  // namespace qorcat::framing
