// Reading callers' texts within bounds, and cutting values to the
// fixed-width text fields of the setup.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qorcat::secure {

// The text at `text` up to its first zero byte, reading no more than
// maxLength bytes. A null pointer is an empty text.
std::string_view BoundedText(const char* text, std::size_t maxLength);

// The text held in a buffer: up to its first zero byte, or the whole
// buffer when it holds none.
std::string_view TextIn(std::span<const char> buffer);

// The first `width` characters of value with white space (space, tab, line
// feed, vertical tab, form feed, carriage return) removed at both ends.
std::string_view TrimmedField(std::string_view value, std::size_t width);

// Copies as much of text as fits into buffer before its last byte, and
// zero-fills the rest, so that buffer always holds a terminated text.
void CopyTextCut(std::string_view text, std::span<char> buffer);

}  // namespace qorcat::secure
