// The receiving side of the signature block: checks a received block and
// hands out its payload, or opens its envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "signature/envelope_format.h"
#include "signature/envelope_reader.h"
#include "signature/signature_block_format.h"

namespace qorcat::signature {

struct SignatureBlockContents {
  std::uint8_t type = 0;  // framing::kPayloadBlockType or kSealedBlockType
  std::span<const std::uint8_t> payload;  // inside the block that was read
};

// The contents of block, which must be exactly one whole signature block:
// "SIG", type "P" or "K", four decimal digits n, five bytes 0x06, n payload
// bytes and the right check byte, n + 14 bytes in all. Nothing otherwise.
std::optional<SignatureBlockContents> ReadSignatureBlock(
    std::span<const std::uint8_t> block);

// ReadSignatureBlock, then OpenEnvelope of the payload of a "SIGK" block.
// Nothing when either fails or the block is a "SIGP" block.
std::optional<OpenedSignature> OpenSignatureBlock(
    std::span<const std::uint8_t> block,
    std::string_view masterKeyText = kMasterKeyText);

}  // namespace qorcat::signature
