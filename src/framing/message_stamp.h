// Finishing a host message's frame: checking that a caller's request can
// be stamped, writing the CRC trailer, and completing a message the
// library built (ETX, the two lengths, the CRC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qorcat::framing {

// True when a caller's request can be stamped and sent without touching a
// byte outside it: not null, and kMinRequestLength..kMaxRequestLength long.
bool IsUsableRequest(const void* request, int length);

// Writes the CRC-16 of all bytes but the last two into the last two.
// message.size() >= 2.
void StampCrc(std::span<std::uint8_t> message);

// Writes the second length (offsets 42-43) of a message whose ETX will be
// at etxOffset: its total length etxOffset + 3 minus
// kSecondLengthDifference. message.size() >= kDataAreaOffset.
void StoreSecondLength(std::span<std::uint8_t> message, std::size_t etxOffset);

// Completes a message the library built in buffer with its last data field
// ending just before etxOffset: writes ETX there, the total length
// etxOffset + 3 at offsets 1-2 and the CRC trailer after ETX. Returns the
// total length, or nothing (buffer unchanged) when the message would not
// fit in buffer or in four length digits.
std::optional<std::size_t> CompleteMessage(std::span<std::uint8_t> buffer,
                                           std::size_t etxOffset);

}  // namespace qorcat::framing
