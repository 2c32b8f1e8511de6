/*
 * Encrypts or decrypts one DES block using table-driven forms of each standard permutation and of
 * the combined S-box and P step, all built at compile time. DesBlock derives sixteen 48-bit round
 * keys through PC-1, the half-key rotations and PC-2. It applies the initial permutation and runs
 * sixteen Feistel rounds, taking the keys in forward order to encrypt and reverse order to
 * decrypt. It then applies the final permutation. Blocks and keys are loaded big-endian, so bit 1
 * of the standard is bit 63 of the 64-bit value.
 */
#include "signature/des.h"

#include <bit>

namespace qorcat::signature {
namespace {

// The tables of FIPS 46-3. Permutation entries are the 1-based numbers of
// the input bits that the output bits take, output bit 1 first.

constexpr std::array<std::uint8_t, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<std::uint8_t, 64> kFinalPermutation = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr std::array<std::uint8_t, 32> kPermutationP = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::array<std::uint8_t, 56> kPermutedChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::array<std::uint8_t, 48> kPermutedChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round.
constexpr std::array<std::uint8_t, 16> kRotations = {1, 1, 2, 2, 2, 2, 2, 2,
                                                     1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each 4 rows of 16 columns.
constexpr std::array<std::array<std::uint8_t, 64>, 8> kSBoxes = {{
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
}};

// A bit permutation applied as a few table look-ups: the input is cut into
// chunks of kChunkBits bits, and each chunk value selects the output bits
// it contributes. Built at compile time from the standard's table.
template <int kInBits, int kChunkBits>
struct ChunkedPermutation {
  // Each chunk of kChunkBits input bits owns its own table of 2^kChunkBits entries, and
  // MakePermutation asserts that kInBits divides evenly into chunks.
  static constexpr int kChunks = kInBits / kChunkBits;
  static constexpr std::uint64_t kChunkMask = (1u << kChunkBits) - 1;
  std::array<std::array<std::uint64_t, 1u << kChunkBits>, kChunks> entries{};

  // ORs one entry per chunk, reading chunks from the most significant end, so bits above kInBits
  // are never read; for 64 bits in 4-bit chunks, chunk 0 is bits 63-60.
  constexpr std::uint64_t Apply(std::uint64_t in) const {
    std::uint64_t out = 0;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      // For kPc2, 56 bits in 7-bit chunks, chunk 0 shifts by 49 and chunk 7 by 0.
      const int shift = kInBits - kChunkBits * (chunk + 1);
      out |= entries[chunk][(in >> shift) & kChunkMask];
    }
    return out;
  }
};

template <int kInBits, int kChunkBits, std::size_t kOutBits>
constexpr ChunkedPermutation<kInBits, kChunkBits> MakePermutation(
    const std::array<std::uint8_t, kOutBits>& sources) {
  static_assert(kInBits % kChunkBits == 0);
  ChunkedPermutation<kInBits, kChunkBits> table{};
  for (std::size_t out = 0; out < kOutBits; ++out) {
    // Example: the first initial-permutation entry, 58, gives in 57, chunk 14 and bitInChunk 2, so
    // output bit 63 is set in every chunk-14 value whose bit 2 is set.
    const int in = sources[out] - 1;  // 0-based, 0 = most significant
    const int chunk = in / kChunkBits;
    const int bitInChunk = kChunkBits - 1 - in % kChunkBits;
    // Output positions count down from kOutBits, so PC-1 yields a 56-bit and PC-2 a 48-bit value
    // right-aligned in the 64-bit result.
    const std::uint64_t outBit = std::uint64_t{1} << (kOutBits - 1 - out);
    for (std::uint64_t value = 0; value < (1u << kChunkBits); ++value) {
      if ((value >> bitInChunk) & 1) table.entries[chunk][value] |= outBit;
    }
  }
  return table;
}

constexpr auto kIp = MakePermutation<64, 4>(kInitialPermutation);
constexpr auto kFp = MakePermutation<64, 4>(kFinalPermutation);
// PC-1 reads the whole 64-bit key but names no multiple of 8, so the parity bits never reach the
// round keys.
constexpr auto kPc1 = MakePermutation<64, 4>(kPermutedChoice1);
constexpr auto kPc2 = MakePermutation<56, 7>(kPermutedChoice2);
constexpr auto kP = MakePermutation<32, 4>(kPermutationP);

// S-box j and permutation P in one table, indexed by the six input bits
// b1..b6 (b1 most significant): row b1b6, column b2b3b4b5.
constexpr std::array<std::array<std::uint32_t, 64>, 8> MakeSpTables() {
  std::array<std::array<std::uint32_t, 64>, 8> tables{};
  for (int box = 0; box < 8; ++box) {
    for (unsigned six = 0; six < 64; ++six) {
      // Row joins b1 (bit 5 of six) and b6 (bit 0); for example, six = 0b100001 gives row 3 and
      // column 0.
      const unsigned row = ((six >> 4) & 2) | (six & 1);
      const unsigned column = (six >> 1) & 0xF;
      const std::uint64_t sOut = kSBoxes[box][row * 16 + column];
      // The four S-box bits are placed at their slot in the 32-bit S output, with box 0 at bits
      // 31-28, and then permuted by P. Each entry is therefore one box's contribution after P, and
      // Feistel can OR the eight entries together because P only moves bits.
      tables[box][six] =
          static_cast<std::uint32_t>(kP.Apply(sOut << (28 - 4 * box)));
    }
  }
  return tables;
}

constexpr auto kSp = MakeSpTables();

constexpr int kRounds = 16;
constexpr std::uint32_t kHalfKeyMask = (1u << 28) - 1;

using RoundKeys = std::array<std::uint64_t, kRounds>;  // 48 bits each

// bytes[0] becomes the top byte, which matches the standard's bit 1 being the most significant.
std::uint64_t LoadBigEndian(std::span<const std::uint8_t, 8> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

void StoreBigEndian(std::uint64_t value, std::span<std::uint8_t, 8> bytes) {
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

std::uint32_t RotateHalfKey(std::uint32_t half, int count) {
  // Rotates within 28 bits; count is 1 or 2 here, so the right shift of 28 - count stays below 32.
  return ((half << count) | (half >> (28 - count))) & kHalfKeyMask;
}

RoundKeys MakeRoundKeys(std::span<const std::uint8_t, kDesKeySize> key) {
  const std::uint64_t cd = kPc1.Apply(LoadBigEndian(key));
  // C is the upper 28 bits of the 56-bit PC-1 result, and D is the lower 28.
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & kHalfKeyMask;
  std::uint32_t d = static_cast<std::uint32_t>(cd) & kHalfKeyMask;
  RoundKeys keys{};
  for (int round = 0; round < kRounds; ++round) {
    // Rotations build on the halves left by the previous round and add up to 28 over the sixteen
    // rounds.
    c = RotateHalfKey(c, kRotations[round]);
    d = RotateHalfKey(d, kRotations[round]);
    keys[round] = kPc2.Apply((std::uint64_t{c} << 28) | d);
  }
  return keys;
}

// The cipher function f: expansion E, key mixing, S-boxes and P. The six
// bits that E gives S-box j (1-based) are bits 4j-4 to 4j+1 of r, wrapping
// from bit 32 to bit 1, so a rotation brings them to the bottom.
std::uint32_t Feistel(std::uint32_t r, std::uint64_t roundKey) {
  std::uint32_t out = 0;
  for (int box = 0; box < 8; ++box) {
    // For box 0 the shift is 27, a left rotation by 5, which leaves standard bits 32, 1, 2, 3, 4,
    // 5 in the low six bits. The round key supplies its bits 47-42 for that same box.
    const unsigned six =
        (std::rotr(r, (27 - 4 * box) & 31) ^
         static_cast<std::uint32_t>(roundKey >> (42 - 6 * box))) &
        0x3F;
    out |= kSp[box][six];
  }
  return out;
}

}  // namespace

void DesBlock(int direction, std::span<const std::uint8_t, kDesBlockSize> input,
              std::span<const std::uint8_t, kDesKeySize> key,
              std::span<std::uint8_t, kDesBlockSize> output) {
  const RoundKeys keys = MakeRoundKeys(key);
  // Only the low byte is compared, so 0x101 also encrypts and 2 decrypts.
  const bool encrypt = (direction & 0xFF) == kDesEncrypt;

  // The initial permutation comes before the split into L0 (upper 32 bits) and R0 (lower 32 bits).
  const std::uint64_t permuted = kIp.Apply(LoadBigEndian(input));
  std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(permuted);
  for (int round = 0; round < kRounds; ++round) {
    // Decryption differs from encryption only in taking the round keys last to first.
    const std::uint64_t roundKey = keys[encrypt ? round : kRounds - 1 - round];
    const std::uint32_t next = left ^ Feistel(right, roundKey);
    left = right;
    right = next;
  }
  // The halves are not swapped after the last round: the output block is
  // R16 L16.
  StoreBigEndian(kFp.Apply((std::uint64_t{right} << 32) | left), output);
}

}  // namespace qorcat::signature
