// The signature block that carries a signature to the host, n being the
// payload length:
//   0   3  "SIG"
//   3   1  block type: "P" or "K" for a ready payload, "K" for an envelope
//   4   4  n as four decimal digits
//   8   5  five bytes 0x06
//   13  n  payload
//   13+n 1 check byte (BlockCheckByte)
// Blocks are built in a 1280-byte buffer, so n is at most 1266.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qorcat::signature {

inline constexpr char kBlockTag[] = "SIG";
inline constexpr std::size_t kBlockTagSize = 3;
inline constexpr std::size_t kBlockTypeOffset = 3;
inline constexpr std::uint8_t kPayloadBlockType = 'P';
inline constexpr std::uint8_t kSealedBlockType = 'K';
inline constexpr std::size_t kBlockLengthOffset = 4;
inline constexpr std::size_t kBlockLengthDigits = 4;
inline constexpr std::size_t kBlockAckOffset = 8;
inline constexpr std::size_t kBlockAckCount = 5;
inline constexpr std::uint8_t kBlockAck = 0x06;
inline constexpr std::size_t kBlockPayloadOffset = 13;
inline constexpr std::size_t kBlockCheckByteSize = 1;

inline constexpr std::size_t kSignatureBlockBufferSize = 1280;
inline constexpr std::size_t kMaxBlockPayloadSize =
    kSignatureBlockBufferSize - kBlockPayloadOffset - kBlockCheckByteSize;

// The check byte that follows the first `length` bytes of block: x is the
// XOR of the bytes at offsets 13 to length - 2 (every payload byte but the
// last; 0 for a payload shorter than 2 bytes), y the byte at offset
// length - 13 (the payload length as an offset), or at offset 1 when that
// is below 1; the check byte is (x XOR y) OR 0x20. Bytes outside block
// count as 0.
std::uint8_t BlockCheckByte(std::span<const std::uint8_t> block,
                            std::size_t length);

}  // namespace qorcat::signature
