// Data fields of a host message. The data area is read as text from the FS
// at offset 44 up to the first ETX or zero byte (or the end of the
// message); data field k is the text after its k-th FS, the one at offset
// 44 being the first, up to the next FS or the end of the data area. A
// field that does not exist is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qorcat::framing {

std::string_view DataField(std::span<const std::uint8_t> message, int k);

// Data field k of text that starts at its own first FS (k = 1 is the text
// after that FS).
std::string_view FieldOfText(std::string_view text, int k);

// The same, but nothing when text holds fewer than k FS (or k < 0), so
// that a missing field is told apart from an empty one.
std::optional<std::string_view> FindFieldOfText(std::string_view text, int k);

}  // namespace qorcat::framing
