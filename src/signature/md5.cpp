/*
 * Computes MD5 incrementally. Md5Update buffers input into 64-byte blocks and passes each full
 * block to AbsorbBlock, which runs the 64 steps on the chaining words. Md5Final feeds the padding
 * and length through Md5Update itself. The started flag makes updates before Md5Init or after
 * Md5Final do nothing, and a repeated Md5Final fail with a zeroed digest.
 */
#include "signature/md5.h"

#include <algorithm>

namespace qorcat::signature {
namespace {

constexpr std::array<std::uint32_t, 4> kInitialChaining = {
    0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// Left-rotation amounts, four per round.
constexpr std::array<int, 16> kShifts = {7, 12, 17, 22, 5, 9,  14, 20,
                                         4, 11, 16, 23, 6, 10, 15, 21};

// The sine table: floor(abs(sin(i + 1)) * 2^32).
constexpr std::array<std::uint32_t, 64> kSineTable = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::uint32_t RotateLeft(std::uint32_t value, int count) {
  // count is always 4 to 23 here, so neither shift reaches 32.
  return (value << count) | (value >> (32 - count));
}

std::uint32_t LittleEndianWord(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) |
         static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 |
         static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The round function and message word of step i (0-63).
std::uint32_t Mix(int i, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  int& wordIndex) {
  // Each group of 16 steps has its own boolean function and message word order; for example, step
  // 17 reads word (5 * 17 + 1) % 16 = 6.
  switch (i / 16) {
    case 0:
      wordIndex = i;
      return (b & c) | (~b & d);
    case 1:
      wordIndex = (5 * i + 1) % 16;
      return (d & b) | (~d & c);
    case 2:
      wordIndex = (3 * i + 5) % 16;
      return b ^ c ^ d;
    default:
      wordIndex = (7 * i) % 16;
      return c ^ (b | ~d);
  }
}

void AbsorbBlock(std::array<std::uint32_t, 4>& chaining,
                 const std::uint8_t* block) {
  std::array<std::uint32_t, 16> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = LittleEndianWord(block + 4 * i);
  }
  // The working copy rotates through a, d, c, b on each step and is added back into the chaining
  // words only after all 64 steps.
  auto [a, b, c, d] = chaining;
  for (int i = 0; i < 64; ++i) {
    int wordIndex = 0;
    const std::uint32_t mixed = Mix(i, b, c, d, wordIndex);
    const std::uint32_t sum = a + mixed +
                              kSineTable[static_cast<std::size_t>(i)] +
                              words[static_cast<std::size_t>(wordIndex)];
    a = d;
    d = c;
    c = b;
    // The index picks the round's row of four shifts and cycles within it; for example, step 18
    // uses kShifts[4 + 2] = 14.
    b += RotateLeft(sum, kShifts[static_cast<std::size_t>(i / 16 * 4 + i % 4)]);
  }
  chaining[0] += a;
  chaining[1] += b;
  chaining[2] += c;
  chaining[3] += d;
}

}  // namespace

void Md5Init(Md5Context& context) {
  context.byteCount = 0;
  context.chaining = kInitialChaining;
  context.pending.fill(0);
  context.started = true;
}

void Md5Update(Md5Context& context, std::span<const std::uint8_t> data) {
  if (!context.started) return;
  std::size_t filled =
      static_cast<std::size_t>(context.byteCount % kMd5BlockSize);
  context.byteCount += data.size();
  while (!data.empty()) {
    const std::size_t take = std::min(kMd5BlockSize - filled, data.size());
    std::copy_n(data.begin(), take, context.pending.begin() + filled);
    data = data.subspan(take);
    filled += take;
    if (filled == kMd5BlockSize) {
      AbsorbBlock(context.chaining, context.pending.data());
      filled = 0;
    }
  }
}

bool Md5Final(Md5Context& context, std::span<std::uint8_t, kMd5Size> digest) {
  if (!context.started) {
    std::fill(digest.begin(), digest.end(), std::uint8_t{0});
    return false;
  }
  // The bit count is taken before Md5Update adds the padding to byteCount.
  const std::uint64_t bitCount = context.byteCount * 8;
  const std::size_t filled =
      static_cast<std::size_t>(context.byteCount % kMd5BlockSize);
  // 0x80, zeros up to 56 bytes into a block, then the 8-byte bit count.
  const std::size_t padding =
      (filled < 56 ? 56 - filled : kMd5BlockSize + 56 - filled);
  // The tail is sized for the largest case, 64 padding bytes plus 8, and starts zeroed, so only
  // 0x80 and the count need writing.
  std::array<std::uint8_t, kMd5BlockSize + 8> tail{};
  tail[0] = 0x80;
  for (int i = 0; i < 8; ++i) {
    tail[padding + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(bitCount >> (8 * i));
  }
  Md5Update(context, std::span(tail.data(), padding + 8));
  for (std::size_t word = 0; word < 4; ++word) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      digest[4 * word + byte] =
          static_cast<std::uint8_t>(context.chaining[word] >> (8 * byte));
    }
  }
  // Cleared only after the padding update, which needs started to still be true.
  context.started = false;
  return true;
}

}  // namespace qorcat::signature
