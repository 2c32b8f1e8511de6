// The control bytes of a host conversation, as they travel on the wire:
// the ones that frame a host message and the ones that stand between
// messages. Every layer and tool names them from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qorcat::framing {

// A host message starts with STX, ends its text with ETX before the CRC,
// and separates its data fields with FS.
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kFs = 0x1C;

// The host's ready signal is STX ENQ.
inline constexpr std::uint8_t kEnq = 0x05;

// The acknowledgement trailer: ACK five times. The client sends it after
// the host's response (and after every rule block); the host ends a rule
// download's data with it; a signature block carries it after its length.
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::size_t kAcknowledgementSize = 5;
inline constexpr std::array<std::uint8_t, kAcknowledgementSize>
    kAcknowledgement{kAck, kAck, kAck, kAck, kAck};

// A response whose first two bytes are both DLE breaks the exchange off.
inline constexpr std::uint8_t kDle = 0x10;

// Marks the host's final confirmation, the last message of a
// conversation. After the acknowledgement trailer, and after a rule
// download's completion message, it is read into kConfirmationSize bytes
// (as many as the trailer has) and completes the conversation with ESC at
// kConfirmationEscIndex: 00 ESC 00 00 00.
inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::size_t kConfirmationSize = kAcknowledgementSize;
inline constexpr std::size_t kConfirmationEscIndex = 1;
// After a signature block it is read into kSignatureConfirmationSize bytes
// and completes the conversation with ESC at kSignatureConfirmationEscIndex
// or kSignatureConfirmation ('S') at index 0.
inline constexpr std::size_t kSignatureConfirmationSize = 10;
inline constexpr std::size_t kSignatureConfirmationEscIndex = 5;
inline constexpr std::uint8_t kSignatureConfirmation = 0x53;

}  // namespace qorcat::framing
