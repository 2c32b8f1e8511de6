/*
 * Checks DesBlock, a single-DES transform of one 8-byte block under an 8-byte key, run in either
 * direction and writing into an output block. Hex test vectors are turned into blocks, and a small
 * wrapper returns the output. Each vector is checked both ways. Further tests settle how the
 * integer direction is read, that the key's parity bits change nothing, and that the output may be
 * the same block as the input.
 */
#include "signature/des.h"

#include <gtest/gtest.h>

#include <string_view>

#include "hex.h"

namespace qorcat::signature {
namespace {

using testing::FromHex;

// One known-answer triple, each value given as 16 hex digits.
struct Vector {
  std::string_view key;
  std::string_view plain;
  std::string_view cipher;
};

// Published single-DES vectors: the FIPS 81 ECB example, samples of the
// NIST SP 800-17 variable-plaintext and variable-key tests, its complete
// substitution-table test (which reaches every S-box entry), and the
// worked example commonly used to teach FIPS 46-3.
constexpr Vector kVectors[] = {
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
    {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"0101010101010180", "0000000000000000", "9CC62DF43B6EED74"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
    {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
    {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
    {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
    {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
    {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
    {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
    {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
};

using Block = std::array<std::uint8_t, kDesBlockSize>;

// Copies the first kDesBlockSize bytes that FromHex gives; the hex text must give at least that
// many.
Block ToBlock(std::string_view hex) {
  const auto bytes = FromHex(hex);
  Block block{};
  std::copy_n(bytes.begin(), block.size(), block.begin());
  return block;
}

Block Transform(int direction, const Block& input, const Block& key) {
  Block output{};
  DesBlock(direction, input, key, output);
  return output;
}

// Decrypting every ciphertext back to its plaintext shows that both directions invert each other
// for every key in the table.
TEST(DesBlock, PublishedVectorsEncryptAndDecrypt) {
  for (const Vector& v : kVectors) {
    const Block key = ToBlock(v.key);
    const Block plain = ToBlock(v.plain);
    const Block cipher = ToBlock(v.cipher);
    EXPECT_EQ(Transform(kDesEncrypt, plain, key), cipher)
        << v.key << " " << v.plain;
    EXPECT_EQ(Transform(kDesDecrypt, cipher, key), plain)
        << v.key << " " << v.plain;
  }
}

// Only the low byte of the direction is read, and only 1 there encrypts: 0x101 and -255
// (0xFFFFFF01) encrypt. 0, 2, -1 (low byte 0xFF), 0x100 (low byte 0) and 0x10 all decrypt, as the
// check of cipher back to plain shows.
TEST(DesBlock, OnlyALowByteOfOneEncrypts) {
  const Vector& v = kVectors[0];
  const Block key = ToBlock(v.key);
  const Block plain = ToBlock(v.plain);
  const Block cipher = ToBlock(v.cipher);
  EXPECT_EQ(Transform(0x101, plain, key), cipher);
  EXPECT_EQ(Transform(-255, plain, key), cipher);  // low byte 0x01
  for (const int direction : {0, 2, -1, 0x100, 0x10}) {
    EXPECT_EQ(Transform(direction, cipher, key), plain) << direction;
  }
}

TEST(DesBlock, ParityBitsOfTheKeyAreIgnored) {
  for (const Vector& v : kVectors) {
    Block key = ToBlock(v.key);
    // Flipping the lowest bit of every key byte, the parity bit, must leave each vector's
    // ciphertext unchanged.
    for (auto& byte : key) byte ^= 0x01;
    EXPECT_EQ(Transform(kDesEncrypt, ToBlock(v.plain), key), ToBlock(v.cipher))
        << v.key;
  }
}

TEST(DesBlock, OutputMayBeTheInput) {
  const Vector& v = kVectors[10];
  Block block = ToBlock(v.plain);
  // The same block is passed as both input and output, so the transform must read all of its input
  // before it writes.
  DesBlock(kDesEncrypt, block, ToBlock(v.key), block);
  EXPECT_EQ(block, ToBlock(v.cipher));
  DesBlock(kDesDecrypt, block, ToBlock(v.key), block);
  EXPECT_EQ(block, ToBlock(v.plain));
}

}  // namespace
}  // namespace qorcat::signature
