// Stamping a caller's request: a fresh serial number, then the CRC.
#pragma once

#include <cstdint>
#include <span>

#include "approval/serial_number.h"

namespace qorcat::approval {

// Writes serialNumber, drawn already, at offsets 28-31, then the CRC
// trailer, and returns the serial text.
// request.size() >= framing::kMinRequestLength.
SerialText StampRequest(std::span<std::uint8_t> request, int serialNumber);

}  // namespace qorcat::approval
