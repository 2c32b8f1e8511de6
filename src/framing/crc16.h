// CRC-16 of host messages: polynomial 0x8005, initial value 0, no
// reflection, no final XOR (CRC-16/UMTS). Stored high byte first.
#pragma once

#include <cstdint>
#include <span>

namespace qorcat::framing {

std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

// Writes crc into two bytes, high byte first.
void StoreCrc(std::uint16_t crc, std::span<std::uint8_t, 2> trailer);

}  // namespace qorcat::framing
