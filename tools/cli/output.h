// How qorcat prints results and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qorcat::cli {

// The result code's meaning for the operator: the library's own text.
std::string ResultMeaning(int result);

// "label (n bytes): 02 00 93 ...", card data shown as "**" (card_masking.h).
void PrintHex(std::string_view label, std::span<const std::uint8_t> bytes);

// Text with card data masked and bytes outside printable ASCII as \xHH.
void PrintText(std::string_view text);

}  // namespace qorcat::cli
