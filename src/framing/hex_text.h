// Hexadecimal text: two digits a byte, high nibble first, no separators.
// The library writes it in upper case only; readers say whether lower-case
// digits are accepted too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorcat::framing {

enum class HexCase {
  kUpper,  // "0"-"9" and "A"-"F": the one spelling the library writes
  kAny,    // "a"-"f" too: text typed by a person
};

// The upper-case digit of a value 0 to 15.
char HexDigit(unsigned value);

// The value of one digit, or -1 when c is not a digit of that case.
int HexDigitValue(char c, HexCase accepted);

// Appends the two digits of byte.
void AppendHex(std::string& text, std::uint8_t byte);

// The text of bytes.
std::string HexText(std::span<const std::uint8_t> bytes);
std::string HexText(std::string_view bytes);

// Writes the text of min(bytes.size(), dest.size() / 2) bytes into dest,
// with no terminator, and returns the number of characters written.
std::size_t WriteHex(std::span<char> dest, std::span<const std::uint8_t> bytes);

// True, with dest filled, when text holds exactly 2 * dest.size() digits
// of the accepted case; false, with dest untouched, otherwise.
[[nodiscard]] bool ParseHex(std::string_view text, HexCase accepted,
                            std::span<std::uint8_t> dest);

// The bytes of text: nothing unless it is an even number of digits of the
// accepted case.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text,
                                                  HexCase accepted);

}  // namespace qorcat::framing
