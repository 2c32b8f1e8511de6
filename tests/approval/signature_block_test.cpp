/*
 * Checks BuildSignatureBlock, which fills a fixed buffer with a block sealed to a fixed header:
 * "SIG", the type letter, the payload length in four digits, five 0x06 bytes, the payload and a
 * check byte. Types P and K carry the caller's bytes unchanged. B names a bitmap file and C passes
 * the bitmap itself, and both come out as the same K block, which the signature reader and opener
 * accept. Each refusal leaves the buffer and the length as they were, and only a missing file
 * raises an operator notice. Image draws test pictures bit by bit, and NoticeCollector captures
 * the notices.
 */
#include "approval/signature_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/notice.h"
#include "qorcatssl.h"
#include "signature/signature_block_builder.h"
#include "signature/signature_block_reader.h"
#include "support/temp_dir.h"

namespace qorcat::approval {
namespace {

using signature::kImageHeaderSize;
using signature::kSignatureImageSize;
using Bytes = std::vector<std::uint8_t>;
using Block = std::array<std::uint8_t, kSignatureBlockBufferSize>;
using Header = std::array<char, kSignatureHeaderSize>;

Bytes ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The header every build in this file is sealed with; copy_n takes the first header.size()
// characters of the text.
const Header kHeader = [] {
  const std::string text =
      "4518123456789012    12345678        0000015000001210ABCDEFGH"
      "123456789012345678901";
  Header header{};
  std::copy_n(text.begin(), header.size(), header.begin());
  return header;
}();

struct Built {
  int result = 0;
  int length = 0;
  Block block{};
  // Returns the block up to the reported length; the clamp keeps a negative or oversized length
  // from reading past the 1280-byte buffer.
  Bytes bytes() const {
    return {
        block.begin(),
        block.begin() +
            std::clamp(length, 0, static_cast<int>(kSignatureBlockBufferSize))};
  }
};

// The block starts zero-filled, which lets tests see that nothing is written past the reported
// length.
Built Build(char type, std::span<const std::uint8_t> data) {
  Built built;
  built.result =
      BuildSignatureBlock(built.block, built.length, kHeader, type, data);
  return built;
}

// Collects operator notices while it lives.
class NoticeCollector {
 public:
  // The handler receives this collector as its context, so the collector must stay alive and in
  // place while notices can arrive; the destructor clears the handler.
  NoticeCollector() { platform::SetNoticeHandler(&Collect, this); }
  ~NoticeCollector() { platform::SetNoticeHandler(nullptr, nullptr); }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  static void Collect(const char* text, void* self) {
    static_cast<NoticeCollector*>(self)->texts_.emplace_back(text);
  }
  std::vector<std::string> texts_;
};

// A monochrome image: 62 header bytes (never inspected, so filled with
// anything) and 64 stored rows of 16 bytes, bottom row first, all pixels 1
// (white) except the inked ones.
class Image {
 public:
  // The image is 1086 bytes here: 62 header bytes plus 64 rows of 16 bytes. The header is filled
  // with 'h' to show the builder never reads it.
  Image() : bytes_(kSignatureImageSize, 0xFF) {
    std::fill_n(bytes_.begin(), kImageHeaderSize, 'h');
  }
  void Ink(int x, int y) {
    // Clears the pixel's bit, with the leftmost pixel in the high bit: x = 10 lands in byte 1 of
    // its row with mask 0x80 >> 2 = 0x20.
    bytes_[Offset(x, y)] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
  }
  bool Inked(int x, int y) const {
    return (bytes_[Offset(x, y)] & (0x80 >> (x % 8))) == 0;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  // Rows are stored bottom first, so y = 0 is the last stored row: (0, 0) is at 62 + 63 * 16 =
  // 1070, and (127, 63) is at 62 + 15 = 77.
  static std::size_t Offset(int x, int y) {
    return kImageHeaderSize + static_cast<std::size_t>(63 - y) * 16 +
           static_cast<std::size_t>(x / 8);
  }
  Bytes bytes_;
};

// A signature-like picture: a few strokes across the whole area.
Image SignatureImage() {
  Image image;
  for (int x = 0; x < 128; ++x) {
    // This stroke rises at a slope of 3/4 and wraps at 64 rows; for example, x = 100 gives y = (75
    // + 5) % 64 = 16. The next stroke zigzags between rows 32 and 39 every 16 columns.
    image.Ink(x, (x * 3 / 4 + 5) % 64);
    image.Ink(x, 32 + (x % 16 < 8 ? x % 8 : 7 - x % 8));
  }
  for (int y = 0; y < 64; ++y) image.Ink((y * 2) % 128, y);
  // The corner pixels sit at the far ends of the first and last stored rows, so a lost edge row or
  // column shows up in the pixel comparison.
  image.Ink(0, 0);
  image.Ink(127, 63);
  return image;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(BuildSignatureBlock, PassesPayloadsThroughWithTheirCheckByte) {
  const std::string kAcks = "\x06\x06\x06\x06\x06";
  // The explicit length 14 keeps the bytes after the leading zero, where a C-string constructor
  // would stop. The high bytes mean the payload cannot be handled as text.
  const std::string binary = std::string(
      "\x00\x81\x42\x7F\xFF\x10\x20\x30\x40\x50\x60\x70\x80\x90", 14);
  struct Case {
    char type;
    std::string payload;
    std::string block;
  };
  const Case cases[] = {
      // x = 'a' ^ 'b', y = the byte at offset 3 ('P').
      {'P', "abc", "SIGP0003" + kAcks + "abc\x73"},
      // y = the byte at offset 1 ('I').
      {'P', "", "SIGP0000" + kAcks + "\x69"},
      // y is payload byte 4 ('A'), at offset 17 = the payload length.
      {'K', "SIGNATURE-PAYLOAD", "SIGK0017" + kAcks + "SIGNATURE-PAYLOAD\x22"},
      {'P', binary, "SIGP0014" + kAcks + binary + "\x62"},
  };
  for (const Case& c : cases) {
    const Built built = Build(c.type, ToBytes(c.payload));
    EXPECT_EQ(built.result, QORCAT_OK);
    EXPECT_EQ(built.bytes(), ToBytes(c.block)) << c.type << " " << c.payload;
    // Past the reported length the zero-filled block is still zero, so the builder wrote nothing
    // there.
    EXPECT_TRUE(std::all_of(built.block.begin() + built.length,
                            built.block.end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(BuildSignatureBlock, UnknownTypeIsTheCheckByteAlone) {
  for (const char type : {'X', 'p', 'k', '\0'}) {
    Built built;
    built.length = 55;  // the incoming length is not used
    built.result = BuildSignatureBlock(built.block, built.length, kHeader, type,
                                       ToBytes("abc"));
    EXPECT_EQ(built.result, QORCAT_OK) << type;
    // An unknown type, lowercase letters and the zero byte included, still succeeds and yields
    // only the check byte 0x20; the payload is ignored.
    EXPECT_EQ(built.bytes(), Bytes{0x20}) << type;
  }
}

TEST(BuildSignatureBlock, LargestPayloadFillsTheBuffer) {
  // 14 framing bytes (4 for "SIG" and the type, 4 length digits, 5 acks, 1 check byte) plus 1266
  // payload bytes make 1280, the whole buffer; one payload byte more is refused below.
  const Bytes payload(kSignatureBlockBufferSize - 14, 'q');
  const Built built = Build('K', payload);
  ASSERT_EQ(built.result, QORCAT_OK);
  EXPECT_EQ(built.length, 1280);
  EXPECT_EQ(std::string(built.block.begin() + 4, built.block.begin() + 8),
            "1266");
  EXPECT_TRUE(signature::ReadSignatureBlock(built.block).has_value());
}

TEST(BuildSignatureBlock, RefusesInputBeyondItsBounds) {
  qorcat::testing::TempDir dir;
  const std::string shortFile = dir.File("short.bmp");
  WriteFile(shortFile, Bytes(kSignatureImageSize - 1, 0xFF));
  const std::string emptyFile = dir.File("empty.bmp");
  WriteFile(emptyFile, {});

  struct Case {
    const char* name;
    char type;
    Bytes data;
    int result;
  };
  // Each limit is one past what is accepted. A B path of 1024 bytes is too long, while the next
  // test's 1023-byte path is taken. A bitmap of 1085 bytes is one short of the 1086 an image
  // needs.
  const Case cases[] = {
      {"P over 1266", 'P', Bytes(1267, 'a'), QORCAT_SIGNATURE_TOO_LONG},
      {"K far over", 'K', Bytes(9999, 'a'), QORCAT_SIGNATURE_TOO_LONG},
      {"path of 1024", 'B', Bytes(1024, 'a'), QORCAT_SIGNATURE_PATH_TOO_LONG},
      {"file of 1085", 'B', ToBytes(shortFile),
       QORCAT_SIGNATURE_FILE_TOO_SHORT},
      {"empty file", 'B', ToBytes(emptyFile), QORCAT_SIGNATURE_FILE_TOO_SHORT},
      {"image of 1085", 'C', Bytes(1085, 0xFF),
       QORCAT_SIGNATURE_IMAGE_TOO_SHORT},
      {"no image", 'C', {}, QORCAT_SIGNATURE_IMAGE_TOO_SHORT},
  };
  NoticeCollector notices;
  for (const Case& c : cases) {
    Built built;
    // The 0x5C filler and the length 1234 make any write by a refused build visible.
    built.block.fill(0x5C);
    built.length = 1234;
    built.result =
        BuildSignatureBlock(built.block, built.length, kHeader, c.type, c.data);
    EXPECT_EQ(built.result, c.result) << c.name;
    EXPECT_EQ(built.length, 1234) << c.name;
    EXPECT_TRUE(std::all_of(built.block.begin(), built.block.end(),
                            [](std::uint8_t b) { return b == 0x5C; }))
        << c.name;
  }
  // None of these refusals raises a notice.
  EXPECT_TRUE(notices.texts().empty());
}

TEST(BuildSignatureBlock, MissingFileIsReportedWithItsPath) {
  qorcat::testing::TempDir dir;
  const std::string missing = dir.File("missing.bmp");
  const std::string kMessage =
      "\xEA\xB3\xA0\xEA\xB0\x9D \xEC\x84\x9C\xEB\xAA\x85 \xED\x8C\x8C\xEC\x9D"
      "\xBC\xEC\x9D\x84 \xEC\xB0\xBE\xEC\x9D\x84 \xEC\x88\x98 \xEC\x97\x86\xEC"
      "\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.";
  // The directory's path padded with 'n' to 1023 bytes, the longest path accepted.
  std::string longest = dir.File("");
  longest.resize(1023, 'n');

  struct Case {
    const char* name;
    Bytes data;
    std::string path;
  };
  // The path ends at the first zero byte, so the "x" after it is ignored. Empty data gives an
  // empty path, and a directory counts as a missing file.
  const Case cases[] = {
      {"missing file", ToBytes(missing), missing},
      {"path ends at a zero byte",
       ToBytes(missing + std::string(1, '\0') + "x"), missing},
      {"longest path", ToBytes(longest), longest},
      {"empty path", {}, ""},
      {"a directory", ToBytes(dir.path().string()), dir.path().string()},
  };
  for (const Case& c : cases) {
    // A fresh collector per case, so each case sees only its own notice: the path followed by the
    // fixed message.
    NoticeCollector notices;
    Built built;
    built.block.fill(0x5C);
    built.length = 0;
    built.result =
        BuildSignatureBlock(built.block, built.length, kHeader, 'B', c.data);
    EXPECT_EQ(built.result, QORCAT_SIGNATURE_FILE_MISSING) << c.name;
    EXPECT_EQ(built.length, 0) << c.name;
    EXPECT_EQ(built.block[0], 0x5C) << c.name;
    EXPECT_EQ(notices.texts(), std::vector<std::string>{c.path + kMessage})
        << c.name;
  }
}

TEST(BuildSignatureBlock, FileAndMemoryImagesGiveTheSameSealedBlock) {
  qorcat::testing::TempDir dir;
  const Image image = SignatureImage();
  const std::string path = dir.File("sign.bmp");
  Bytes longer = image.bytes();
  longer.resize(4096, 0x00);  // only the first 1086 bytes are read
  WriteFile(path, longer);

  const Built fromFile = Build('B', ToBytes(path));
  const Built fromMemory = Build('C', image.bytes());
  const Built fromLonger = Build('C', longer);
  ASSERT_EQ(fromFile.result, QORCAT_OK);
  ASSERT_EQ(fromMemory.result, QORCAT_OK);
  ASSERT_EQ(fromLonger.result, QORCAT_OK);
  // A path and the bitmap itself give byte-identical blocks, and bytes past the first 1086 change
  // nothing.
  EXPECT_EQ(fromFile.bytes(), fromMemory.bytes());
  EXPECT_EQ(fromLonger.bytes(), fromMemory.bytes());

  const auto contents = signature::ReadSignatureBlock(fromFile.bytes());
  ASSERT_TRUE(contents.has_value());
  EXPECT_EQ(contents->type, 'K');
  // The reader reports type K and a payload as long as the block minus its 14 framing bytes.
  EXPECT_EQ(static_cast<int>(contents->payload.size()), fromFile.length - 14);
}

TEST(BuildSignatureBlock, HostRecoversThePictureFromTheBlock) {
  const Image image = SignatureImage();
  const Built built = Build('C', image.bytes());
  ASSERT_EQ(built.result, QORCAT_OK);

  const auto opened = signature::OpenSignatureBlock(built.bytes());
  ASSERT_TRUE(opened.has_value());
  const std::span<const std::uint8_t, kSignatureHeaderSize> headerBytes(
      reinterpret_cast<const std::uint8_t*>(kHeader.data()), kHeader.size());
  // DigestMatches is given the same header bytes the block was built with.
  EXPECT_TRUE(signature::DigestMatches(*opened, headerBytes));
  int inked = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      EXPECT_EQ(opened->picture.Inked(x, y), image.Inked(x, y))
          << "pixel " << x << "," << y;
      inked += image.Inked(x, y);
    }
  }
  // Requiring more than 200 inked pixels keeps the comparison from passing on a blank picture.
  EXPECT_GT(inked, 200);
}

}  // namespace
}  // namespace qorcat::approval
