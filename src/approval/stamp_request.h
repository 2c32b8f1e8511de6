// Stamping a caller's request: a fresh serial number, then the CRC.
#pragma once

#include <cstdint>
#include <span>

#include "approval/serial_number.h"
#include "platform/private_profile.h"

namespace qorcat::approval {

// Writes a fresh serial number at offsets 28-31, then the CRC trailer, and
// returns the serial text. request.size() >= framing::kMinRequestLength.
SerialText StampRequest(std::span<std::uint8_t> request,
                        const platform::PrivateProfile& profile);
// The same with a serial number drawn already.
SerialText StampRequest(std::span<std::uint8_t> request, int serialNumber);

}  // namespace qorcat::approval
