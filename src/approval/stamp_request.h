// Stamping a caller's request and completing a message the library builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "approval/serial_number.h"
#include "platform/private_profile.h"

namespace qorcat::approval {

// True when a caller's request can be stamped and sent without touching a
// byte outside it: not null, and kMinRequestLength..kMaxRequestLength long.
bool IsUsableRequest(const void* request, int length);

// Writes the CRC-16 of all bytes but the last two into the last two.
// message.size() >= 2.
void StampCrc(std::span<std::uint8_t> message);

// Writes a fresh serial number at offsets 28-31, then the CRC trailer, and
// returns the serial text. request.size() >= kMinRequestLength.
SerialText StampRequest(std::span<std::uint8_t> request,
                        const platform::PrivateProfile& profile);
// The same with a serial number drawn already.
SerialText StampRequest(std::span<std::uint8_t> request, int serialNumber);

// Completes a message the library built in buffer with its last data field
// ending just before etxOffset: writes ETX there, the total length
// etxOffset + 3 at offsets 1-2 and the CRC trailer after ETX. Returns the
// total length, or nothing (buffer unchanged) when the message would not
// fit in buffer or in four length digits.
std::optional<std::size_t> CompleteMessage(std::span<std::uint8_t> buffer,
                                           std::size_t etxOffset);

}  // namespace qorcat::approval
