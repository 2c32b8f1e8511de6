// The bytes that stand between host messages in a conversation, as the
// annotator recognises them: the ready signal, the acknowledgement
// trailer, the break-off, the final confirmation and the signature block's
// outer layout. The transport and the signature block builder name the
// same bytes for their own work; a test holds the two in step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorcat::framing {

inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::size_t kAcknowledgementSize = 5;
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kEsc = 0x1B;

// A signature block: "SIG", its type, four digits n, ACK x5, n payload
// bytes and a check byte.
inline constexpr std::size_t kSignatureBlockPrefixSize = 13;
inline constexpr std::size_t kSignatureBlockOverhead =
    kSignatureBlockPrefixSize + 1;

}  // namespace qorcat::framing
