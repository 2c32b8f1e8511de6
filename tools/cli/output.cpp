#include "output.h"

#include <cstdio>

#include "framing/result_text.h"

namespace qorcat::cli {

std::string ResultMeaning(int result) {
  return std::string(framing::ResultText(result));
}

void PrintHex(std::string_view label, std::span<const std::uint8_t> bytes) {
  std::printf("%.*s (%zu bytes):", static_cast<int>(label.size()), label.data(),
              bytes.size());
  for (const std::uint8_t byte : bytes) std::printf(" %02X", byte);
  std::printf("\n");
}

void PrintText(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      std::putchar(c);
    } else {
      std::printf("\\x%02X", byte);
    }
  }
}

}  // namespace qorcat::cli
