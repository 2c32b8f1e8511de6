// The signature block that carries a signature to the host: its outer
// layout is wire vocabulary (framing/signature_block_layout.h); here are
// the buffer it is built in and its check byte. Blocks are built in a
// 1280-byte buffer, so the payload is at most 1266 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "framing/signature_block_layout.h"

namespace qorcat::signature {

inline constexpr std::size_t kSignatureBlockBufferSize = 1280;
inline constexpr std::size_t kMaxBlockPayloadSize =
    kSignatureBlockBufferSize - framing::kSignatureBlockOverhead;

// The check byte that follows the first `length` bytes of block: x is the
// XOR of the bytes at offsets 13 to length - 2 (every payload byte but the
// last; 0 for a payload shorter than 2 bytes), y the byte at offset
// length - 13 (the payload length as an offset), or at offset 1 when that
// is below 1; the check byte is (x XOR y) OR 0x20. Bytes outside block
// count as 0.
std::uint8_t BlockCheckByte(std::span<const std::uint8_t> block,
                            std::size_t length);

}  // namespace qorcat::signature
