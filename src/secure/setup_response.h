// The host's answer to the setup request, and the four fields the
// card-reader library receives from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framing/hidden_range.h"
#include "secure/card_reader_interface.h"
#include "transport/host_exchange.h"

namespace qorcat::secure {

// The response is read into the first transport::kResponseSize bytes; the
// byte after them is never written, so the response always reads as a
// zero-terminated text inside the buffer, whatever its length.
inline constexpr std::size_t kSetupResponseSize = transport::kResponseSize + 1;
using SetupResponseBuffer = std::array<std::uint8_t, kSetupResponseSize>;

// Reads the response as one text from its first byte to its first zero
// byte, split at FS: field k is the text after the k-th FS, up to the next
// one. Fields 3, 4 and 5 are copied whole when they fit their buffers and
// cut to fit otherwise (34, 35 and 3 characters); field 6 contributes its
// first 8 characters. A field the text does not have stays empty.
UpdateFields ExtractUpdateFields(const SetupResponseBuffer& response);

// Where fields 3 to 6 (the reader's keys) stand in a response as received,
// for the trace, which shows them only as their length.
std::vector<framing::HiddenRange> ReaderKeyRanges(
    std::span<const std::uint8_t> response);

}  // namespace qorcat::secure
