/*
 * Computes a table-driven 16-bit CRC over polynomial 0x8005, most significant bit first, starting
 * from 0 with no final inversion; StoreCrc writes it high byte first, so 0x1234 becomes 0x12 then
 * 0x34.
 */
#include "approval/crc16.h"

#include <array>

namespace qorcat::approval {
namespace {

constexpr std::uint16_t kPolynomial = 0x8005;

// Entry i is the CRC of the single byte i; derived from the polynomial.
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < table.size(); ++i) {
    unsigned value = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x8000) ? (value << 1) ^ kPolynomial : value << 1;
    }
    table[i] = static_cast<std::uint16_t>(value);
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    // Because crc is 16 bits, the table index (crc >> 8) ^ byte is always below 256; the cast cuts
    // the widened shift back to 16 bits.
    crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[(crc >> 8) ^ byte]);
  }
  return crc;
}

void StoreCrc(std::uint16_t crc, std::span<std::uint8_t, 2> trailer) {
  trailer[0] = static_cast<std::uint8_t>(crc >> 8);
  trailer[1] = static_cast<std::uint8_t>(crc & 0xFF);
}

}  // namespace qorcat::approval
