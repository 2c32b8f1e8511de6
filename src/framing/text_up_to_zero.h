// Text held in fixed-size buffers and in callers' memory: the characters up
// to the first zero byte, never reading past the bytes a caller allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qorcat::framing {

// The characters of bytes up to the first zero byte, or all of them when
// there is none.
std::string_view TextUpToZero(std::span<const std::uint8_t> bytes);
std::string_view TextUpToZero(std::span<const char> chars);

// The text of bytes from offset up to the first zero byte, reading at most
// maxLength bytes and never past the end; empty when offset is at or past
// the end.
std::string_view TextUpToZero(std::span<const std::uint8_t> bytes,
                              std::size_t offset,
                              std::size_t maxLength = std::dynamic_extent);

// The text at a caller's pointer up to its first zero byte, reading no
// more than maxLength bytes. A null pointer is an empty text.
std::string_view TextUpToZero(const char* text, std::size_t maxLength);

}  // namespace qorcat::framing
