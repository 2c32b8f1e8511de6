// The compression toolkit substitute through its one entry point: which
// names it refuses, what it stores, and that a failure never leaves a
// partial or stray file behind.
#include "gzip_toolkit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host-sim/rule_encoding.h"
#include "support/temp_dir.h"

namespace qorcat {
namespace {

namespace fs = std::filesystem;

// Views the string's characters as bytes without copying, for the hostsim encoders; the span is
// only usable while text lives.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// content compressed by zlib as one gzip member.
std::string Gzip(const std::string& content, int level = Z_BEST_COMPRESSION) {
  // 16 + MAX_WBITS asks zlib for a gzip wrapper rather than a zlib one, and out is sized by
  // deflateBound, so the one deflate call with Z_FINISH has room for the whole member and must
  // return Z_STREAM_END.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // total_out is the member's real length; the unused rest of the bound-sized buffer is cut off.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Base64(const std::string& bytes) {
  return hostsim::Base64(AsBytes(bytes));
}

// Text that compresses well but is not trivial: many lines of rules.
std::string RuleText(int lines) {
  // Each line is "RULE;BIN=" with one of 17 numbers and ";LIMIT=" with one of 13 values, 25 to 30
  // bytes with the CRLF, so 400 lines come to at least 10000 bytes, well past the 8192 that
  // InflatesBase64Gzip checks.
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "RULE;BIN=" + std::to_string(941100 + i % 17) +
            ";LIMIT=" + std::to_string(i % 13 * 10000) + "\r\n";
  }
  return text;
}

// Each test gets a fresh fixture and so its own dir_, so Entries sees only what that test made.
class GzipToolKitTest : public ::testing::Test {
 protected:
  // The directory as the library hands it over: with one trailing "/".
  std::string Directory() const { return dir_.path().string() + "/"; }

  int Store(const std::string& name, const std::string& data) {
    return GzipToolKit_StoreFile(Directory().c_str(),
                                 static_cast<int>(data.size()), data.data(),
                                 name.c_str());
  }

  // Reads the whole file in binary; a file that cannot be opened gives nullopt, so a missing file
  // never compares equal to an expected empty string.
  std::optional<std::string> Content(const std::string& name) const {
    std::ifstream file(dir_.File(name), std::ios::binary);
    if (!file) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(file), {}};
  }

  // Every entry of the directory (hidden temporary files included).
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted so the expected lists can be written in name order whatever order the directory
    // yields.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
};

TEST_F(GzipToolKitTest, NamesThatAreNotPlainAreRefused) {
  // The directory sits inside an outer one, so that a write through ".."
  // would show up there.
  const fs::path inner = dir_.path() / "rules";
  fs::create_directory(inner);
  const std::string directory = inner.string() + "/";
  // The list mixes parent steps, separators of both platforms, control characters, a trailing
  // separator and the empty name; each must be refused before anything is written.
  const char* names[] = {"",      ".",       "..",    "../x",   "a/b",
                         "/abs",  "a\\b",    "..\\x", "a\x01z", "tab\tname",
                         "nl\nx", "del\x7f", "x/",    "./x"};
  for (const char* name : names) {
    EXPECT_EQ(GzipToolKit_StoreFile(directory.c_str(), 4, "DATA", name),
              GZTK_NOT_A_PLAIN_NAME)
        << '"' << name << '"';
  }
  // Neither the inner directory nor the outer one gained an entry, so no name, the ".." ones
  // included, created anything anywhere.
  EXPECT_TRUE(fs::is_empty(inner));
  EXPECT_EQ(Entries(), std::vector<std::string>{"rules"});
}

TEST_F(GzipToolKitTest, StoresDataAsReceivedWhenItIsNotBase64Gzip) {
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"plain text", "BIN=941100;LIMIT=50000\r\n"},
      {"base64 of text, not gzip", Base64("not compressed at all")},
      {"base64 alphabet, bad length", "H4sIAAA"},
      {"gzip magic not in base64", "\x1f\x8b\x08 raw bytes"},
      {"a name with spaces inside", "x"},
  };
  for (const auto& c : cases) {
    // Every name gets a "rule " prefix, so these cases also show a space is an ordinary character,
    // unlike the tab and newline refused above; "H4sIAAA" is seven characters, not a multiple of
    // four, so it is stored as received.
    const std::string name = std::string("rule ") + c.name;
    EXPECT_EQ(Store(name, c.data), GZTK_STORED) << c.name;
    EXPECT_EQ(Content(name), c.data) << c.name;
  }
}

TEST_F(GzipToolKitTest, StoresOnlyTheGivenLengthAndEmptyData) {
  const std::string buffer = "0123456789-and-what-follows-in-the-block";
  // Only the first 10 bytes of the longer buffer are stored.
  EXPECT_EQ(
      GzipToolKit_StoreFile(Directory().c_str(), 10, buffer.data(), "digits"),
      GZTK_STORED);
  EXPECT_EQ(Content("digits"), "0123456789");

  // A length of 0 with null data is stored as an empty file, while null data with length 1 is
  // refused in UnusableArgumentsAndFailedWritesAreNegative.
  EXPECT_EQ(GzipToolKit_StoreFile(Directory().c_str(), 0, nullptr, "empty"),
            GZTK_STORED);
  EXPECT_EQ(Content("empty"), "");
}

TEST_F(GzipToolKitTest, InflatesBase64Gzip) {
  const std::string text = RuleText(400);
  const std::string twoMembers = Gzip("first member\n") + Gzip("second\n");
  std::string wrapped = Base64(Gzip(text));
  // Inserting "\r\n" every 78 characters leaves lines of 76 base64 characters: the first break
  // goes at 76, and each later one skips the 76 characters plus the 2 just inserted.
  for (std::size_t at = 76; at < wrapped.size(); at += 78) {
    wrapped.insert(at, "\r\n");
  }
  const struct {
    const char* name;
    std::string data;
    std::string stored;
  } cases[] = {
      {"compressed", Base64(Gzip(text)), text},
      {"not compressed (level 0)", Base64(Gzip(text, 0)), text},
      {"stored blocks", hostsim::Base64(hostsim::GzipStored(AsBytes(text))),
       text},
      {"empty content", Base64(Gzip("")), ""},
      {"two members", Base64(twoMembers), "first member\nsecond\n"},
      {"line breaks in the base64", wrapped, text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Store(c.name, c.data), GZTK_STORED) << c.name;
    EXPECT_EQ(Content(c.name), c.stored) << c.name;
  }
  // A record that fits a block inflates to several blocks' worth.
  EXPECT_LT(Base64(Gzip(text)).size(), 2048u);
  EXPECT_GT(text.size(), 4 * 2048u);
}

TEST_F(GzipToolKitTest, BadGzipFailsAndKeepsTheOldFile) {
  const std::string good = Gzip(RuleText(50));
  // The gzip trailer is the CRC-32 followed by the length, four bytes each, so size() - 6 falls
  // inside the CRC.
  std::string badCheck = good;
  badCheck[badCheck.size() - 6] ^= 0x55;  // CRC-32 in the trailer
  std::string badDeflate = good;
  // The header deflateInit2 writes here is 10 bytes, where the "header only" case cuts, so byte 12
  // lies in the compressed data.
  badDeflate[12] = '\xff';
  const struct {
    const char* name;
    std::string gzip;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"header only", good.substr(0, 10)},
      {"wrong CRC-32", badCheck},
      {"corrupt deflate data", badDeflate},
      {"trailing bytes", good + "junk"},
      {"magic alone", "\x1f\x8b"},
  };
  ASSERT_EQ(Store("rules.dat", "old content"), GZTK_STORED);
  for (const auto& c : cases) {
    // Each broken member is still valid base64, so it is taken as gzip and refused with
    // GZTK_BAD_GZIP rather than stored as received, and the earlier content must survive every
    // attempt.
    EXPECT_EQ(Store("rules.dat", Base64(c.gzip)), GZTK_BAD_GZIP) << c.name;
    EXPECT_EQ(Content("rules.dat"), "old content") << c.name;
  }
  // No failed attempt left a temporary or any other file.
  EXPECT_EQ(Entries(), std::vector<std::string>{"rules.dat"});
}

TEST_F(GzipToolKitTest, ReplacesAnExistingFileWithoutLeavingTemporaries) {
  // The first content is longer than the second, so a replacement that kept old bytes past the new
  // end would show in Content.
  ASSERT_EQ(Store("rules.dat", std::string(5000, 'o')), GZTK_STORED);
  ASSERT_EQ(Store("rules.dat", "new"), GZTK_STORED);
  EXPECT_EQ(Content("rules.dat"), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"rules.dat"});
}

// What an interrupted write left behind (a power cut between creating the
// temporary file and renaming it) goes with the next write in the
// directory; a temporary file young enough to be another write's stays.
TEST_F(GzipToolKitTest, LeftoverTemporariesGoWithTheNextWrite) {
  const std::string stale = dir_.File(".gztk.99999.0.tmp");
  const std::string fresh = dir_.File(".gztk.99999.1.tmp");
  std::ofstream(stale) << std::string(1000, 'x');
  std::ofstream(fresh) << "x";
  // Only stale is backdated an hour; fresh keeps its new time, and the store must remove the old
  // one alone.
  fs::last_write_time(stale,
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(Store("rules.dat", "new"), GZTK_STORED);
  // The fresh temporary sorts before "rules.dat" because '.' comes before 'r'.
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{".gztk.99999.1.tmp", "rules.dat"}));
}

TEST_F(GzipToolKitTest, DirectoryWithoutTrailingSeparatorGetsOne) {
  // No trailing "/" here, unlike Directory().
  const std::string bare = dir_.path().string();
  EXPECT_EQ(GzipToolKit_StoreFile(bare.c_str(), 2, "ok", "inside"),
            GZTK_STORED);
  EXPECT_EQ(Content("inside"), "ok");
}

TEST_F(GzipToolKitTest, UnusableArgumentsAndFailedWritesAreNegative) {
  const std::string directory = Directory();
  // missing has the trailing separator but does not exist, so the arguments pass their checks and
  // the write itself fails.
  const std::string missing = dir_.File("missing") + "/";
  fs::create_directory(dir_.path() / "subdir");
  const struct {
    const char* name;
    const char* directory;
    int length;
    const char* data;
    const char* fileName;
    int expected;
  } cases[] = {
      {"null directory", nullptr, 1, "x", "a", GZTK_BAD_ARGUMENT},
      {"empty directory", "", 1, "x", "a", GZTK_BAD_ARGUMENT},
      {"null name", directory.c_str(), 1, "x", nullptr, GZTK_BAD_ARGUMENT},
      {"null data", directory.c_str(), 1, nullptr, "a", GZTK_BAD_ARGUMENT},
      {"negative length", directory.c_str(), -1, "x", "a", GZTK_BAD_ARGUMENT},
      {"missing directory", missing.c_str(), 1, "x", "a", GZTK_WRITE_FAILED},
      {"a directory of that name", directory.c_str(), 1, "x", "subdir",
       GZTK_WRITE_FAILED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GzipToolKit_StoreFile(c.directory, c.length, c.data, c.fileName),
              c.expected)
        << c.name;
  }
  // No case created a file or left a temporary; only the subdirectory made above remains.
  EXPECT_EQ(Entries(), std::vector<std::string>{"subdir"});
}

// A disk that fills up during the write, as the process's file size limit
// makes it look.
TEST_F(GzipToolKitTest, FullDiskFailsAndRemovesTheTemporaryFile) {
  // With RLIMIT_FSIZE lowered, a write past the limit raises SIGXFSZ, which would end the process;
  // ignoring it makes the write fail with an error instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousAction {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  // 1000 bytes: the 1500-byte plain store and the inflated RuleText(100), at least 2500 bytes,
  // both cross it.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  const int plain = Store("plain", std::string(1500, 'x'));
  const int inflated = Store("inflated", Base64(Gzip(RuleText(100))));

  // Limit and handler are restored before any check, so the checks and the directory's cleanup run
  // under the usual limit.
  setrlimit(RLIMIT_FSIZE, &previous);
  sigaction(SIGXFSZ, &previousAction, nullptr);
  EXPECT_EQ(plain, GZTK_WRITE_FAILED);
  EXPECT_EQ(inflated, GZTK_WRITE_FAILED);
  // Neither failed store leaves its destination file or a temporary behind.
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace qorcat
