// Hexadecimal text of signature envelopes: uppercase, high nibble first, no
// separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qorcat::signature {

// Writes the text of min(src.size(), dest.size() / 2) bytes into dest, with
// no terminator, and returns the number of characters written.
std::size_t BytesToHex(std::span<char> dest, std::span<const std::uint8_t> src);

// The sealer's reading of its own texts: converts min(dest.size(),
// text.size() / 2) bytes and returns that count. A character up to "9" is
// worth code - 0x30, any other code - 0x37 (so "A"-"F" give 10-15); the
// texts it reads are all uppercase hexadecimal that the library wrote.
std::size_t HexToBytes(std::span<const char> text,
                       std::span<std::uint8_t> dest);

// The receiver's reading of text from outside: true, with dest filled, when
// text holds exactly 2 * dest.size() characters from "0"-"9" and "A"-"F";
// false, with dest untouched, otherwise.
[[nodiscard]] bool ParseUpperHex(std::span<const char> text,
                                 std::span<std::uint8_t> dest);

}  // namespace qorcat::signature
