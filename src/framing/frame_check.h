// Checking a host message's frame: the bytes a host relies on before it
// reads a single field (STX, length digits, ETX, CRC).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qorcat::framing {

// What is wrong with a message's frame; all false when nothing is.
struct FrameFaults {
  bool stx = false;           // offset 0 is not STX
  bool lengthDigits = false;  // offsets 1-2 are not the message's own length
                              // in four decimal BCD digits
  bool etx = false;           // the byte three before the end is not ETX
  bool crc = false;  // the last two bytes are not the CRC-16 of the rest

  bool Any() const { return stx || lengthDigits || etx || crc; }
};

// Checks message, taken as complete: its length is message.size().
FrameFaults CheckFrame(std::span<const std::uint8_t> message);

// The message at the start of bytes, as long as its length digits say:
// nothing unless those are four decimal digits declaring at least
// kMinRequestLength and at most bytes.size(), offset 0 holds STX, the
// data area starts with FS and ETX stands three bytes before the declared
// end. The CRC is not checked.
std::optional<std::span<const std::uint8_t>> DeclaredMessage(
    std::span<const std::uint8_t> bytes);

}  // namespace qorcat::framing
