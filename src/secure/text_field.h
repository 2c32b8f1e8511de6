// Cutting values to the fixed-width text fields of the setup, and copying
// texts into the card reader's fixed-size buffers.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qorcat::secure {

// The first `width` characters of value with white space (space, tab, line
// feed, vertical tab, form feed, carriage return) removed at both ends.
std::string_view TrimmedField(std::string_view value, std::size_t width);

// Copies as much of text as fits into buffer before its last byte, and
// zero-fills the rest, so that buffer always holds a terminated text.
void CopyTextCut(std::string_view text, std::span<char> buffer);

}  // namespace qorcat::secure
