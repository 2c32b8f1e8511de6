/*
 * Checks how a signature bitmap is sealed into an envelope. It compares the result with a golden
 * envelope and checks the envelope's layout and length, the packing of present nibble groups, and
 * session keys drawn from a seed. As these tests read the envelope, it holds 40 hex characters,
 * then a K at 40, then a 64-byte presence bitmap at 41 to 104. Two 8-byte parts follow at 105 and
 * 113, then the packed groups padded to a multiple of 8.
 */
#include "signature/signature_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "hex.h"

namespace qorcat::signature {
namespace {

using testing::FromHex;

using Header = std::array<std::uint8_t, kSignatureHeaderSize>;
using EnvelopeBuffer = std::array<std::uint8_t, kEnvelopeBufferSize>;

Header MakeHeader(std::string_view text) {
  Header header{};
  // Text longer than the header is cut off, and shorter text leaves the rest of the header zero.
  std::copy_n(text.begin(), std::min(text.size(), header.size()),
              header.begin());
  return header;
}

const Header kHeader = MakeHeader(
    "4518123456789012    1234567890      0000015000001210ABCDEFGH12345678901"
    "234567890X");

struct Sealed {
  EnvelopeBuffer buffer{};
  std::int32_t length = 0;
  std::span<const std::uint8_t> envelope() const {
    // Only the first length bytes are the envelope. The rest of the buffer keeps whatever it held
    // before.
    return std::span(buffer).first(static_cast<std::size_t>(length));
  }
};

Sealed Seal(const SignatureBitmap& bitmap, const Header& header = kHeader) {
  Sealed sealed;
  SealingCodec().SealSignature(sealed.buffer, sealed.length, header, bitmap);
  return sealed;
}

SignatureBitmap BitmapWith(std::size_t offset,
                           std::initializer_list<std::uint8_t> bytes) {
  SignatureBitmap bitmap{};
  std::copy(bytes.begin(), bytes.end(), bitmap.begin() + offset);
  return bitmap;
}

// A bitmap with the first `groups` nibble groups present (0 to 512).
SignatureBitmap BitmapWithGroups(std::size_t groups) {
  SignatureBitmap bitmap{};
  for (std::size_t g = 0; g < groups && g < kNibbleGroupCount; ++g) {
    // Groups come two to a 4-byte word. Even g sets the high nibble of the word's first byte and
    // odd g sets the low nibble, so g = 3 sets bitmap[4] to 0x01.
    bitmap[g / 2 * 4] |= g % 2 == 0 ? 0x10 : 0x01;
  }
  return bitmap;
}

// The envelope of kHeader and this bitmap was computed independently: MD5
// by Python's hashlib, DES by OpenSSL's command line, the rest from the
// envelope's description.
SignatureBitmap GoldenBitmap() {
  // Sets groups 0 and 1 through bytes 0 and 3, a run of varied bytes from 100 to 139, and both
  // groups of the last word through bytes 1020 and 1023.
  SignatureBitmap bitmap = BitmapWith(0, {0x12, 0x00, 0x00, 0x34});
  for (std::size_t i = 100; i < 140; ++i) {
    bitmap[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  bitmap[1020] = 0x80;
  bitmap[1023] = 0x01;
  return bitmap;
}

constexpr std::string_view kGoldenEnvelope =
    "363937383635414633414442383732374533333435383337464531394244364334454631"
    "303645414BC000000000003FFFFC00000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000034A7084"
    "2BE7A75E8C72A3FD8160E1CC916D7FACA037FA54C69CB05651721883FB240903D71D15E9"
    "8FA9D00F3A4F46BBB7E015E2DA10F53ACA92C2AAA303790575";

TEST(SealSignature, MatchesAnIndependentComputation) {
  const Sealed sealed = Seal(GoldenBitmap());
  const auto expected = FromHex(kGoldenEnvelope);
  ASSERT_EQ(sealed.length, 169);
  EXPECT_EQ(std::vector<std::uint8_t>(sealed.envelope().begin(),
                                      sealed.envelope().end()),
            expected);
  // A newly made SealingCodec reports this fixed key text.
  EXPECT_EQ(SealingCodec().sessionKeyText(), "BB621C411A3BB1AE");
}

TEST(SealSignature, LengthFollowsThePresentGroups) {
  struct Case {
    const char* name;
    SignatureBitmap bitmap;
    std::int32_t length;
  };
  SignatureBitmap full{};
  full.fill(0xFF);
  // Each present group adds 2 packed bytes, and the total is padded to a multiple of 8. So 1 to 4
  // groups add 8 to the 121 bytes for none, 5 to 8 groups add 16, and all 512 add 1024, giving
  // 1145.
  const Case cases[] = {
      {"no group", BitmapWithGroups(0), 121},
      {"1 group", BitmapWithGroups(1), 129},
      {"4 groups", BitmapWithGroups(4), 129},
      {"5 groups", BitmapWithGroups(5), 137},
      {"8 groups", BitmapWithGroups(8), 137},
      {"9 groups", BitmapWithGroups(9), 145},
      {"every group", full, 1145},
  };
  for (const Case& c : cases) {
    const Sealed sealed = Seal(c.bitmap);
    EXPECT_EQ(sealed.length, c.length) << c.name;
    // The single K byte is the reason every length is 1 more than a multiple of 8.
    EXPECT_EQ(sealed.length % 8, 1) << c.name;
    const auto envelope = sealed.envelope();
    EXPECT_EQ(envelope[40], 'K') << c.name;
    EXPECT_TRUE(std::all_of(envelope.begin(), envelope.begin() + 40,
                            [](std::uint8_t ch) {
                              return (ch >= '0' && ch <= '9') ||
                                     (ch >= 'A' && ch <= 'F');
                            }))
        << c.name;
  }

  const Sealed empty = Seal(SignatureBitmap{});
  // The presence bitmap has one bit per group. All bits are clear for an empty bitmap and all are
  // set for a full one.
  EXPECT_TRUE(std::all_of(empty.buffer.begin() + 41, empty.buffer.begin() + 105,
                          [](std::uint8_t b) { return b == 0; }));
  const Sealed all = Seal(full);
  EXPECT_TRUE(std::all_of(all.buffer.begin() + 41, all.buffer.begin() + 105,
                          [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(SealSignature, IsRepeatableAndLeavesTheRestOfTheBufferAlone) {
  Sealed first;
  // The 0xA5 fill shows that sealing writes nothing past length.
  first.buffer.fill(0xA5);
  SealingCodec().SealSignature(first.buffer, first.length, kHeader,
                               GoldenBitmap());
  // Sealing another bitmap in between must not change what the golden bitmap seals to.
  Seal(BitmapWithGroups(300));  // a different seal in between
  const Sealed second = Seal(GoldenBitmap());
  ASSERT_EQ(first.length, second.length);
  EXPECT_TRUE(std::equal(first.envelope().begin(), first.envelope().end(),
                         second.envelope().begin()));
  EXPECT_TRUE(std::all_of(first.buffer.begin() + first.length,
                          first.buffer.end(),
                          [](std::uint8_t b) { return b == 0xA5; }));
}

TEST(SealSignature, HeaderChangesTheDigestPartsOnly) {
  Header other = kHeader;
  // Changing one header byte alters bytes 0 to 23 and both 8-byte parts, but leaves the presence
  // bitmap alone.
  other[80] = 'Y';
  const Sealed a = Seal(GoldenBitmap());
  const Sealed b = Seal(GoldenBitmap(), other);
  ASSERT_EQ(a.length, b.length);
  const auto differs = [&](std::size_t from, std::size_t to) {
    return !std::equal(a.buffer.begin() + from, a.buffer.begin() + to,
                       b.buffer.begin() + from);
  };
  EXPECT_TRUE(differs(0, 24));
  EXPECT_TRUE(differs(105, 113));
  EXPECT_TRUE(differs(113, 121));
  EXPECT_FALSE(differs(41, 105)) << "presence bitmap";
}

TEST(CompressBitmap, PacksPresentNibbleGroups) {
  struct Case {
    const char* name;
    SignatureBitmap bitmap;
    std::size_t presenceIndex;
    std::uint8_t presence;
    std::vector<std::uint8_t> packed;
    std::int32_t length;
  };
  // Word w holds group 2w in its high nibbles and group 2w + 1 in its low nibbles, with presence
  // bits taken from the most significant bit down. For example, 0x12, 0x00, 0x00, 0x34 has high
  // nibbles 1, 0, 0, 3, packed as 0x10, 0x03, and low nibbles 2, 0, 0, 4, packed as 0x20, 0x04.
  // Byte 10 lies in word 2, so its groups are 4 and 5, which give presence bits 0x08 and 0x04.
  const Case cases[] = {
      {"both groups of word 0",
       BitmapWith(0, {0x12, 0x00, 0x00, 0x34}),
       0,
       0xC0,
       {0x10, 0x03, 0x20, 0x04},
       72},
      {"low group of word 0",
       BitmapWith(0, {0x00, 0x0F, 0x00, 0x00}),
       0,
       0x40,
       {0x0F, 0x00},
       72},
      {"last word",
       BitmapWith(1020, {0x80, 0x00, 0x00, 0x01}),
       63,
       0x03,
       {0x80, 0x00, 0x00, 0x01},
       72},
      {"0x10 is a high group only",
       BitmapWith(8, {0x00, 0x00, 0x10, 0x00}),
       0,
       0x08,
       {0x00, 0x10},
       72},
      {"0x01 is a low group only",
       BitmapWith(8, {0x00, 0x00, 0x01, 0x00}),
       0,
       0x04,
       {0x00, 0x10},
       72},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, kMaxCompressedSize> dest{};
    // The 0xEE fill shows that the presence bytes and the zero padding up to length are actually
    // written. Bytes past length go unchecked.
    dest.fill(0xEE);
    std::int32_t length = 0;
    SealingCodec().CompressBitmap(dest, length, c.bitmap);
    EXPECT_EQ(length, c.length) << c.name;
    for (std::size_t i = 0; i < kPresenceBitmapSize; ++i) {
      EXPECT_EQ(dest[i], i == c.presenceIndex ? c.presence : 0)
          << c.name << " presence byte " << i;
    }
    std::vector<std::uint8_t> packed(dest.begin() + 64, dest.begin() + length);
    std::vector<std::uint8_t> expected = c.packed;
    expected.resize(packed.size(), 0);  // zero padding up to length
    EXPECT_EQ(packed, expected) << c.name;
  }
}

TEST(MakeSessionKey, DrawsFromTheClassicRuntimeGenerator) {
  // Computed with the generator's recurrence in Python.
  const struct {
    std::uint32_t seed;
    std::string_view key;
  } cases[] = {
      {0, "676575DD24D46991"},
      {1, "93E41C6E20911B9B"},
      {0xFFFFFFFF, "3BE5CE5D2818B797"},
  };
  // One codec is reseeded for each case, so each key text must depend on the seed alone and not on
  // earlier draws.
  SignatureCodec codec;
  for (const auto& c : cases) {
    codec.MakeSessionKey(c.seed);
    EXPECT_EQ(codec.sessionKeyText(), c.key) << c.seed;
  }
}

}  // namespace
}  // namespace qorcat::signature
