// Test helper: bytes from hexadecimal text, as vector tables are written.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qorcat::signature::testing {

inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  auto value = [](char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(value(hex[i]) * 16 + value(hex[i + 1])));
  }
  return bytes;
}

}  // namespace qorcat::signature::testing
