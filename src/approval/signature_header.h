// The 81-character signature header: who signed for what, sealed with the
// signature so the host can tie it to the approval.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "approval/short_date.h"
#include "signature/envelope_format.h"

namespace qorcat::approval {

using signature::kSignatureHeaderSize;
// The header and a terminator.
using SignatureHeader = std::array<char, kSignatureHeaderSize + 1>;

// Composes the header from a stamped request (at least its 44-byte header)
// and the date:
//   20  account text of data field 3, space-padded
//   16  first 8 characters of "%10.10s" of the text at offset 3, spaces
//   12  "00" and the serial number at offsets 28-31, spaces
//    6  the date, YYMMDD
//   12  data field 5, padded on the left with "0"
//   15  "00" and the serial number again, spaces
// An account text over 20 or a field 5 over 12 characters is cut to its
// first 20 or 12, so the header keeps its length and its places.
SignatureHeader ComposeSignatureHeader(std::span<const std::uint8_t> request,
                                       const DateText& date);

}  // namespace qorcat::approval
