/*
 * Tests reading a sealed signature envelope: SealingCodec seals a bitmap under a header into
 * bytes, OpenEnvelope recovers the session key, digest and bitmap, and DigestMatches compares the
 * digest with a header. The sample bitmaps come from a fixed-seed CrtRandom, so every run checks
 * the same data. Other tests show that altered envelopes or wrong keys are refused or fail the
 * digest check, and how PictureFromBitmap lays strips out as pixel rows.
 */
#include "signature/envelope_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "framing/hex_text.h"
#include "signature/crt_random.h"
#include "signature/signature_codec.h"

namespace qorcat::signature {
namespace {

using Header = std::array<std::uint8_t, kSignatureHeaderSize>;

// A header of one repeated character, so two headers differ in every byte.
Header MakeHeader(char fill) {
  Header header{};
  header.fill(static_cast<std::uint8_t>(fill));
  return header;
}

std::vector<std::uint8_t> Seal(const SignatureBitmap& bitmap,
                               const Header& header) {
  // SealSignature fills a fixed-size buffer and reports how much of it is used; only those bytes
  // form the envelope.
  std::array<std::uint8_t, kEnvelopeBufferSize> buffer{};
  std::int32_t length = 0;
  SealingCodec().SealSignature(buffer, length, header, bitmap);
  return {buffer.begin(), buffer.begin() + length};
}

// Bitmaps from empty to full: each byte is non-zero with the given chance
// in 16, drawn from a fixed sequence.
std::vector<SignatureBitmap> SampleBitmaps() {
  std::vector<SignatureBitmap> bitmaps;
  CrtRandom random(2024);
  // Seventeen densities from 0 to 16. At 0 no byte is set, and at 16 every byte is, because Next()
  // % 16 is always below 16. A set byte is Next() % 255 + 1, which lies in 1..255 and is never
  // zero. With the full bitmap added, the list holds 18 bitmaps.
  for (int density = 0; density <= 16; ++density) {
    SignatureBitmap bitmap{};
    for (auto& byte : bitmap) {
      if (random.Next() % 16 < density) {
        byte = static_cast<std::uint8_t>(random.Next() % 255 + 1);
      }
    }
    bitmaps.push_back(bitmap);
  }
  SignatureBitmap full{};
  full.fill(0xFF);
  bitmaps.push_back(full);
  return bitmaps;
}

TEST(OpenEnvelope, RecoversWhatEverySealPutIn) {
  const Header header = MakeHeader('7');
  for (const SignatureBitmap& bitmap : SampleBitmaps()) {
    const auto envelope = Seal(bitmap, header);
    DesKey sessionKey{};
    // The expected key is parsed from SealingCodec's upper-case hex text of the key it used.
    ASSERT_TRUE(framing::ParseHex(SealingCodec().sessionKeyText(),
                                  framing::HexCase::kUpper, sessionKey));

    const auto opened = OpenEnvelope(envelope);
    ASSERT_TRUE(opened.has_value()) << envelope.size() << " bytes";
    EXPECT_EQ(opened->sessionKey, sessionKey);
    EXPECT_EQ(opened->bitmap, bitmap);
    EXPECT_TRUE(DigestMatches(*opened, header));
    // A header that differs in every byte must not match the same digest.
    EXPECT_FALSE(DigestMatches(*opened, MakeHeader('8')));
  }
}

// The session key comes from the digest text, leaving out the two
// characters of digest byte 14, through the runtime generator.
TEST(OpenEnvelope, SessionKeyFollowsFromTheDigest) {
  const auto opened = OpenEnvelope(Seal(SampleBitmaps()[5], MakeHeader('1')));
  ASSERT_TRUE(opened.has_value());
  std::array<char, 32> text{};
  framing::WriteHex(text, opened->digest);
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The 16-byte digest gives 32 hex characters; characters 28 and 29 are digest byte 14, so the
    // seed is the sum of the other 30 character codes.
    if (i != 28 && i != 29) seed += static_cast<unsigned char>(text[i]);
  }
  SignatureCodec codec;
  codec.MakeSessionKey(seed);
  DesKey expected{};
  ASSERT_TRUE(framing::ParseHex(codec.sessionKeyText(),
                                framing::HexCase::kUpper, expected));
  EXPECT_EQ(opened->sessionKey, expected);
}

TEST(OpenEnvelope, RefusesEnvelopesOutOfForm) {
  const Header header = MakeHeader('3');
  SignatureBitmap bitmap{};
  // A single non-zero byte makes one present group, which gives the 129-byte envelope asserted
  // below.
  bitmap[0] = 0x12;  // one present group: 129 bytes
  const auto good = Seal(bitmap, header);
  ASSERT_EQ(good.size(), 129u);
  ASSERT_TRUE(OpenEnvelope(good).has_value());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> envelope;
  };
  std::vector<Case> cases;
  // Each case copies the good envelope and applies one change, so every failure comes from that
  // change alone.
  auto changed = [&](const char* name, auto change) {
    auto envelope = good;
    change(envelope);
    cases.push_back({name, envelope});
  };
  changed("one byte short", [](auto& e) { e.pop_back(); });
  changed("one block short", [](auto& e) { e.resize(e.size() - 8); });
  changed("one byte more", [](auto& e) { e.push_back(0); });
  changed("empty", [](auto& e) { e.clear(); });
  // Byte 3 lies in the digest text and switches between '0' and '1', which keeps it valid hex but
  // wrong.
  changed("digest text", [](auto& e) { e[3] = e[3] == '0' ? '1' : '0'; });
  // Setting bit 0x20 on the first letter in the first 40 bytes makes it lowercase; the text must
  // be upper-case hex.
  changed("lowercase text", [](auto& e) {
    for (std::size_t i = 0; i < 40; ++i) {
      if (e[i] >= 'A') {
        e[i] = static_cast<std::uint8_t>(e[i] | 0x20);
        break;
      }
    }
  });
  changed("sealed key", [](auto& e) { e[30] = e[30] == 'A' ? 'B' : 'A'; });
  // Byte 40 must be an upper-case 'K'.
  changed("no K", [](auto& e) { e[40] = 'k'; });
  changed("sealed digest", [](auto& e) { e[110] ^= 0x01; });
  // Bytes 41 and 42 mark which groups are present; adding a group makes the length disagree with
  // the marks.
  changed("second present group", [](auto& e) { e[41] |= 0x01; });
  changed("ninth present group", [](auto& e) { e[42] = 0xFF; });
  changed("payload", [](auto& e) { e[125] ^= 0x40; });
  // A case passes if the envelope is refused, or if it opens but its digest no longer matches the
  // header.
  for (const Case& c : cases) {
    const auto opened = OpenEnvelope(c.envelope);
    // A changed payload decrypts to other nibbles; the digest of the
    // header then tells.
    EXPECT_TRUE(!opened.has_value() || !DigestMatches(*opened, header))
        << c.name;
  }

  // A key that differs in more than the parity bits.
  EXPECT_FALSE(OpenEnvelope(good, "5D7E13A9C0F4B26A").has_value());
  // Lowercase hex text and a key of only 14 hex digits are refused as well.
  EXPECT_FALSE(OpenEnvelope(good, "5d7e13a9c0f4b268").has_value());
  EXPECT_FALSE(OpenEnvelope(good, "5D7E13A9C0F4B2").has_value());
}

TEST(SignaturePicture, StripsBecomeRowsOfPixels) {
  SignatureBitmap bitmap{};
  // Pixel x is strip * 8 + bit and y is the byte within the strip's 64, so byte 64 * 3 + 10 with
  // bit 2 is pixel (26, 10).
  bitmap[0] = 0x01;            // strip 0, top row, leftmost pixel
  bitmap[63] = 0x80;           // strip 0, bottom row, pixel 7
  bitmap[64 * 15] = 0x80;      // strip 15, top row, rightmost pixel
  bitmap[64 * 3 + 10] = 0x04;  // strip 3, row 10, pixel 26
  const SignaturePicture picture = PictureFromBitmap(bitmap);
  int inked = 0;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) inked += picture.Inked(x, y);
  }
  EXPECT_EQ(inked, 4);
  EXPECT_TRUE(picture.Inked(0, 0));
  EXPECT_TRUE(picture.Inked(7, 63));
  EXPECT_TRUE(picture.Inked(127, 0));
  EXPECT_TRUE(picture.Inked(26, 10));
  // Each picture row holds 16 bytes with the leftmost pixel in the high bit, so pixel 0 is rows[0]
  // = 0x80 and pixel 127 is rows[15] = 0x01. This is the reverse of the bitmap's bit order.
  EXPECT_EQ(picture.rows[0], 0x80);
  EXPECT_EQ(picture.rows[15], 0x01);
  // Coordinates outside the 128-pixel width or above the top row read as not inked.
  EXPECT_FALSE(picture.Inked(128, 0));
  EXPECT_FALSE(picture.Inked(0, -1));
}

}  // namespace
}  // namespace qorcat::signature
