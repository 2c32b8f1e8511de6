// The setup request: the host message frame around the reader's
// registration. With a trimmed firstId of L characters it is N = 99 + 2L
// bytes long:
//
//   0       STX
//   1       N as two packed-BCD bytes
//   3       firstId field (L characters)
//   3+L     "NAPS0000H000000000082", "EK      ", "EK", 00 64
//   36+L    FS "H" FS, firstId field again, then FS and each of the
//           fields secondId (10), company (9), reader information (16),
//           module version (7), library version (10)
//   96+2L   ETX
//   97+2L   CRC-16 of bytes 0 to 96+2L, high byte first
//
// With L = 8 (N = 115) it lines up with the 44-byte host message header:
// offsets 28-31 read "0082" and the data area starts with FS at 44.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framing/hidden_range.h"

namespace qorcat::secure {

inline constexpr std::size_t kSetupRequestSize = 1024;
using SetupRequestBuffer = std::array<std::uint8_t, kSetupRequestSize>;

// Widths of the request's text fields. Each is filled by the field rule:
// the value's first `width` characters without white space at either end,
// padded with spaces to `width`. The two firstId fields take the same
// first 10 characters, trimmed, but are not padded.
inline constexpr std::size_t kIdentifierWidth = 10;
inline constexpr std::size_t kCompanyWidth = 9;
inline constexpr std::size_t kReaderInfoWidth = 16;
inline constexpr std::size_t kModuleVersionWidth = 7;
inline constexpr std::size_t kLibraryVersionWidth = 10;

struct SetupTexts {
  std::string_view firstId;
  std::string_view secondId;
  std::string_view company;
  std::string_view readerInfo;
  std::string_view moduleVersion;
  std::string_view libraryVersion;
};

// Writes the request into the zero-filled buffer and returns its length N
// (99 to 119), CRC included. Exactly N bytes are to be sent.
std::size_t BuildSetupRequest(const SetupTexts& texts,
                              SetupRequestBuffer& request);

// Where a request of requestLength bytes carries the identifiers, for the
// trace, which shows them only as their length: firstId at offset 3 and
// again in data field 2, secondId in data field 3.
std::array<framing::HiddenRange, 3> IdentifierRanges(std::size_t requestLength);

}  // namespace qorcat::secure
