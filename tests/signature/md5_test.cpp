/*
 * Checks the MD5 functions against published digests, against lengths near the padding boundary,
 * against input fed in several pieces, and against the rules for starting and ending a context.
 * Each digest goes through Md5Init, then Md5Update, then Md5Final. Md5Final returns false for a
 * context that was never started or has already been finished.
 */
#include "signature/md5.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "hex.h"

namespace qorcat::signature {
namespace {

using testing::FromHex;

// Hashes data in a single update. If Md5Final refuses, the EXPECT inside marks whichever test
// called this as failed.
Md5Digest Digest(std::span<const std::uint8_t> data) {
  Md5Context context;
  Md5Init(context);
  Md5Update(context, data);
  Md5Digest digest{};
  EXPECT_TRUE(Md5Final(context, digest));
  return digest;
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Byte i is i * 7 + 3: no run of equal bytes hides a misplaced one.
std::vector<std::uint8_t> Pattern(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The cast keeps the low 8 bits, so byte 40 is 283 - 256 = 27. Because 7 is odd, any 256
    // consecutive bytes are all different.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return bytes;
}

TEST(Md5, RfcTestSuite) {
  struct Case {
    std::string_view input;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    const auto expected = FromHex(c.digest);
    const Md5Digest digest = Digest(Bytes(c.input));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), expected.begin()))
        << '"' << c.input << '"';
  }
}

// Lengths around the padding boundary: the length fits into the last block
// up to 55 bytes; from 56 on the padding spills into one more block.
TEST(Md5, InputsAroundThePaddingBoundary) {
  struct Case {
    std::size_t length;
    std::string_view digest;  // computed with Python's hashlib
  };
  // At 64 bytes the data fills a whole block and the padding needs a block of its own. 63 and 65
  // sit on either side of that case.
  const Case cases[] = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b"},
      {56, "46c9907fc908ee68b1e7b8e71286a518"},
      {63, "a62f6d59e837867693f042f5b8f5a236"},
      {64, "7160b8fb5e9e4023d549c3971fbaeead"},
      {65, "70bd662e7aefbda85a0f7244167b7897"},
  };
  for (const Case& c : cases) {
    const auto expected = FromHex(c.digest);
    const Md5Digest digest = Digest(Pattern(c.length));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), expected.begin()))
        << c.length << " bytes";
  }
}

TEST(Md5, AnySplitOfTheInputGivesTheSameDigest) {
  const auto input = Pattern(1105);  // a seal's digest input
  const Md5Digest whole = Digest(input);
  const std::span<const std::uint8_t> all(input);
  // first runs 0, 13, ..., 1105, and 1105 = 85 * 13. The last split therefore puts everything in
  // the first piece and leaves the other pieces empty.
  for (std::size_t first = 0; first <= input.size(); first += 13) {
    // The middle piece is 64 to 70 bytes long. For example, first 13 gives 13 % 7 = 6 and second
    // 83. min keeps the piece inside the input.
    const std::size_t second = std::min(input.size(), first + 64 + first % 7);
    Md5Context context;
    Md5Init(context);
    Md5Update(context, all.first(first));
    // An empty update between pieces must leave the result unchanged.
    Md5Update(context, {});
    Md5Update(context, all.subspan(first, second - first));
    Md5Update(context, all.subspan(second));
    Md5Digest digest{};
    ASSERT_TRUE(Md5Final(context, digest));
    EXPECT_EQ(digest, whole) << "split at " << first << " and " << second;
  }
}

TEST(Md5, ContextRestartsAndRefusesAFinalWithoutAStart) {
  Md5Context context;
  Md5Digest digest{};
  digest.fill(0xAA);
  // Md5Final on a context that was never initialised fails, and it writes zeros over the 0xAA
  // fill.
  EXPECT_FALSE(Md5Final(context, digest));
  EXPECT_EQ(digest, Md5Digest{});

  Md5Init(context);
  Md5Update(context, Bytes("something else"));
  // A second Md5Init discards the bytes already fed, so the digest matches the one for plain abc.
  Md5Init(context);
  Md5Update(context, Bytes("abc"));
  ASSERT_TRUE(Md5Final(context, digest));
  EXPECT_EQ(digest, Digest(Bytes("abc")));
  EXPECT_FALSE(Md5Final(context, digest)) << "a digest is final only once";
}

}  // namespace
}  // namespace qorcat::signature
