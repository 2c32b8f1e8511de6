// How the simulated host cuts what it writes into TLS records, so that
// tests and integrators can play a host whose messages arrive in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace qorcat::hostsim {

enum class SplitMode {
  kWhole,      // each message in one record
  kFirstByte,  // the first byte in a record of its own, then the rest
  kBytes,      // every byte in a record of its own
  kRandom,     // records of 1 to 7 bytes
  kHalves,     // two records, the first half and the rest
};

struct WriteSplit {
  SplitMode mode = SplitMode::kWhole;
  // Pause between two records of one message.
  int pauseMs = 0;
};

// "whole", "first-byte", "bytes", "random" or "halves"; nothing otherwise.
std::optional<SplitMode> ParseSplitMode(std::string_view text);

// The sizes of the records a message of `size` bytes is written in; they
// add up to `size`. `random` decides the pieces of kRandom.
std::vector<std::size_t> PieceSizes(std::size_t size, SplitMode mode,
                                    std::mt19937& random);

}  // namespace qorcat::hostsim
