// Crc16 against the bit-by-bit definition it must agree with, on a
// message of the largest length a request may have.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "framing/crc16.h"

namespace {

// Works most significant bit first from a zero start: each byte goes into the high byte, then come
// eight shifts, XORing in 0x8005 whenever the bit shifted out was set; there is no final XOR.
std::uint16_t BitwiseCrc16(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                           : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

std::vector<std::uint8_t> Message() {
  std::vector<std::uint8_t> bytes(9997);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A fixed pattern, the low byte of i*31+7; e.g. i = 9 gives 286, stored as 30.
    bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  }
  return bytes;
}

void BM_Crc16Bitwise(benchmark::State& state) {
  const auto bytes = Message();
  for (auto _ : state) benchmark::DoNotOptimize(BitwiseCrc16(bytes));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(bytes.size()));
}

void BM_Crc16(benchmark::State& state) {
  const auto bytes = Message();
  // Agreement is checked once, outside the timed loop, so the measured speed belongs to a matching
  // result.
  if (qorcat::framing::Crc16(bytes) != BitwiseCrc16(bytes)) {
    state.SkipWithError("table and bitwise CRC differ");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(qorcat::framing::Crc16(bytes));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(BM_Crc16Bitwise);
BENCHMARK(BM_Crc16);

}  // namespace
