// What the caller's request buffer holds after an automatic reversal: the
// library wrote the reversal's serial number at offsets 28-31, while the
// CRC trailer is still the one the request went out with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qorcat::cli {

// The request as it went out, when the buffer holds a reversal's serial
// number n: the buffer with the serial before n (n - 1, or 9998 for 1)
// put back, provided the CRC trailer then matches. Nothing when it does
// not (another program drew a serial number between the two).
std::optional<std::vector<std::uint8_t>> RequestAsSent(
    std::span<const std::uint8_t> bufferAfterReversal);

// The serial number written at offsets 28-31, as text.
std::string SerialInRequest(std::span<const std::uint8_t> request);

}  // namespace qorcat::cli
