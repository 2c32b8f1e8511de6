// Builds a complete host message from header texts and data fields, within
// a buffer of stated size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qorcat::framing {

struct MessageHeader {
  std::string_view terminalId;       // offsets 3-10, space-padded
  char indicator = ' ';              // offset 11
  std::string_view serial;           // offsets 28-31, space-padded
  std::string_view transactionCode;  // offsets 32-39, space-padded
  std::string_view shortCode;        // offsets 40-41, space-padded
};

// Writes STX, the header (offsets 12-27 as spaces), FS and each field
// preceded by FS from offset 44, ETX, the total length, the second length
// (total length minus 41) and the CRC trailer. Header texts longer than
// their places are cut. Returns the total length, or nothing when the
// message does not fit in buffer or in four length digits.
std::optional<std::size_t> BuildMessage(
    std::span<std::uint8_t> buffer, const MessageHeader& header,
    std::span<const std::string_view> fields);

}  // namespace qorcat::framing
