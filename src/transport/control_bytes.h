// Control bytes of the host conversation, as they travel on the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qorcat::transport {

// Second byte of the host's ready signal.
inline constexpr std::uint8_t kEnq = 0x05;
// Sent five times as the acknowledgement trailer.
inline constexpr std::uint8_t kAck = 0x06;
// The acknowledgement trailer: ACK five times. The client sends it after
// the host's response (and after every rule block); the host ends a rule
// download's data with it.
inline constexpr std::size_t kAcknowledgementSize = 5;
inline constexpr std::array<std::uint8_t, kAcknowledgementSize>
    kAcknowledgement{kAck, kAck, kAck, kAck, kAck};
// A response whose first two bytes are both DLE ends the exchange.
inline constexpr std::uint8_t kDle = 0x10;
// Marks the host's final confirmation.
inline constexpr std::uint8_t kEsc = 0x1B;
// Alternative final confirmation after a signature block ('S').
inline constexpr std::uint8_t kSignatureConfirmation = 0x53;

}  // namespace qorcat::transport
