#include "framing/crc16.h"

#include <array>

namespace qorcat::framing {
namespace {

constexpr std::uint16_t kPolynomial = 0x8005;
constexpr std::size_t kSliceBytes = 8;

using Table = std::array<std::uint16_t, 256>;

// Entry i is the CRC of the single byte i; derived from the polynomial.
constexpr Table MakeByteTable() {
  Table table{};
  for (unsigned i = 0; i < table.size(); ++i) {
    unsigned value = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x8000) ? (value << 1) ^ kPolynomial : value << 1;
    }
    table[i] = static_cast<std::uint16_t>(value);
  }
  return table;
}

constexpr Table kByteTable = MakeByteTable();

constexpr std::uint16_t UpdateByte(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ kByteTable[(crc >> 8) ^ byte]);
}

// kSlices[k][i] is the CRC, from 0, of eight bytes whose byte k is i and
// the rest zero. The CRC is linear, so eight bytes are taken at once by
// combining one entry per byte, the register folded into the first two:
// the lookups are independent of each other, unlike the byte-wise chain.
constexpr std::array<Table, kSliceBytes> MakeSlices() {
  std::array<Table, kSliceBytes> slices{};
  for (std::size_t k = 0; k < kSliceBytes; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      std::uint16_t crc = 0;
      for (std::size_t j = 0; j < kSliceBytes; ++j) {
        crc = UpdateByte(crc, j == k ? static_cast<std::uint8_t>(i) : 0);
      }
      slices[k][i] = crc;
    }
  }
  return slices;
}

constexpr auto kSlices = MakeSlices();

}  // namespace

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  while (bytes.size() >= kSliceBytes) {
    const auto& s = kSlices;
    crc = static_cast<std::uint16_t>(
        s[0][(crc >> 8) ^ bytes[0]] ^ s[1][(crc & 0xFF) ^ bytes[1]] ^
        s[2][bytes[2]] ^ s[3][bytes[3]] ^ s[4][bytes[4]] ^ s[5][bytes[5]] ^
        s[6][bytes[6]] ^ s[7][bytes[7]]);
    bytes = bytes.subspan(kSliceBytes);
  }
  for (const std::uint8_t byte : bytes) crc = UpdateByte(crc, byte);
  return crc;
}

void StoreCrc(std::uint16_t crc, std::span<std::uint8_t, 2> trailer) {
  trailer[0] = static_cast<std::uint8_t>(crc >> 8);
  trailer[1] = static_cast<std::uint8_t>(crc & 0xFF);
}

}  // namespace qorcat::framing
