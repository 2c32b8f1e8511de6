/*
 * Maps split mode names to SplitMode and a message size to the sizes of the records it is written
 * in, drawing random sizes from the caller's generator.
 */
#include "host-sim/write_split.h"

#include <algorithm>

namespace qorcat::hostsim {
namespace {

constexpr std::size_t kLargestRandomPiece = 7;

// Each piece is 1 to 7 bytes, the last cut to what remains: for 10 bytes, draws of 7 and 5 give
// {7, 3}.
std::vector<std::size_t> RandomPieces(std::size_t size, std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> pieceSize(1, kLargestRandomPiece);
  std::vector<std::size_t> pieces;
  while (size > 0) {
    const std::size_t piece = std::min(size, pieceSize(random));
    pieces.push_back(piece);
    size -= piece;
  }
  return pieces;
}

}  // namespace

std::optional<SplitMode> ParseSplitMode(std::string_view text) {
  if (text == "whole") return SplitMode::kWhole;
  if (text == "first-byte") return SplitMode::kFirstByte;
  if (text == "bytes") return SplitMode::kBytes;
  if (text == "random") return SplitMode::kRandom;
  if (text == "halves") return SplitMode::kHalves;
  return std::nullopt;
}

std::vector<std::size_t> PieceSizes(std::size_t size, SplitMode mode,
                                    std::mt19937& random) {
  // Sizes 0 and 1 stay one piece in every mode, so an empty message is {0}.
  if (size < 2 || mode == SplitMode::kWhole) return {size};
  switch (mode) {
    case SplitMode::kFirstByte:
      return {1, size - 1};
    case SplitMode::kBytes:
      return std::vector<std::size_t>(size, 1);
    case SplitMode::kRandom:
      return RandomPieces(size, random);
    case SplitMode::kHalves:
      // The odd byte goes to the second record: 5 bytes give {2, 3}.
      return {size / 2, size - size / 2};
    case SplitMode::kWhole:
      break;
  }
  return {size};
}

}  // namespace qorcat::hostsim
