// The account text of a request: the characters of a card field after its
// first character, up to its first "=".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qorcat::approval {

// For the signature header: empty when the field has no "=" or starts
// with it.
std::string_view HeaderAccountText(std::string_view field3);

// For a reversal: the whole field when it has no "=" or starts with it.
std::string_view ReversalAccountText(std::string_view field3);

// For a secure-module reversal: from the second data area, which starts at
// offset 39 + the second length (offsets 42-43). Its sub-string 4 counted
// from 0 at that offset; the characters from position 5 up to its first
// "=" (empty when "=" is at position 5 or before), or the whole sub-string
// when it has no "=" or starts with it. The area is read only within the
// request.
std::string_view SecureModuleAccountText(std::span<const std::uint8_t> request);

}  // namespace qorcat::approval
