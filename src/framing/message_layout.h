// The host message frame: STX, four BCD length digits, a 44-byte header,
// FS-separated data fields, ETX and a CRC-16 trailer (high byte first).
#pragma once

#include <cstddef>

#include "framing/control_bytes.h"

namespace qorcat::framing {

inline constexpr std::size_t kLengthOffset = 1;
// Both lengths are four BCD digits in two bytes (bcd.h).
inline constexpr std::size_t kLengthSize = 2;
inline constexpr std::size_t kTerminalIdOffset = 3;
inline constexpr std::size_t kTerminalIdSize = 8;
inline constexpr std::size_t kIndicatorOffset = 11;
inline constexpr std::size_t kIndicatorSize = 1;
// Header bytes with no field of their own: spaces in a built message.
inline constexpr std::size_t kFurtherHeaderOffset = 12;
inline constexpr std::size_t kFurtherHeaderSize = 16;
inline constexpr std::size_t kSerialOffset = 28;
inline constexpr std::size_t kSerialSize = 4;
inline constexpr std::size_t kTransactionCodeOffset = 32;
inline constexpr std::size_t kTransactionCodeSize = 8;
inline constexpr std::size_t kShortCodeOffset = 40;
inline constexpr std::size_t kShortCodeSize = 2;
inline constexpr std::size_t kSecondLengthOffset = 42;
inline constexpr std::size_t kDataAreaOffset = 44;
// The second length (offsets 42-43) is the total length minus this.
inline constexpr std::size_t kSecondLengthDifference = 41;
inline constexpr std::size_t kCrcSize = 2;

// The lengths a caller's request may have: room for the header, the data
// area's FS, ETX and the CRC at the short end; four length digits at the
// long end.
inline constexpr int kMinRequestLength = 47;
inline constexpr int kMaxRequestLength = 9999;

}  // namespace qorcat::framing
