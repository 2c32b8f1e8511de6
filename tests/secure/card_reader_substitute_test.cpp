// The substitute card-reader library on its own, called the way the setup
// calls it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qor_msr32.h"
#include "support/temp_dir.h"

namespace qorcat {
namespace {

// Ten characters, padded with spaces; the state file stores it percent-encoded, as TERM0001%20%20.
constexpr char kReader[] = "TERM0001  ";

// SetUp points QORMSR32_STATE at a file in the test's own directory; TearDown clears all three
// variables because some tests set or remove the other two.
class CardReaderSubstituteTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QORMSR32_STATE", StatePath().c_str(), 1); }
  void TearDown() override {
    for (const char* name :
         {"QORMSR32_STATE", "QORCATSSL_PROFILE", "XDG_STATE_HOME"}) {
      ::unsetenv(name);
    }
  }

  std::string StatePath() const { return dir_.File("QorMSR32.state"); }
  void WriteState(const std::string& text) const {
    std::ofstream(StatePath(), std::ios::binary | std::ios::trunc) << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Always function code 09 and mode S, with the reader id between key 5 and key 6 in
  // MsrInfoUpdate's argument order.
  static int Update(const char* readerId, const char* key3, const char* key4,
                    const char* key5, const char* key6) {
    return MsrInfoUpdate("09", key3, key4, key5, readerId, key6, "S");
  }

  testing::TempDir dir_;
};

// Without a state file the substitute reports QM3000001; otherwise model and serial are joined and
// cut to nine characters, e.g. ABCDEFG plus 123456 is 13 characters and gives ABCDEFG12; empty
// model and serial give an empty text.
TEST_F(CardReaderSubstituteTest, InformationIsModelAndSerialInNineCharacters) {
  struct Case {
    const char* name;
    const char* state;  // null: no state file
    std::string info;
  };
  const Case cases[] = {
      {"no state file", nullptr, "QM3000001"},
      {"own model and serial", "model=QM\nserial=123\n", "QM123"},
      {"cut to nine", "model=ABCDEFG\nserial=123456\n", "ABCDEFG12"},
      {"empty model and serial", "model=\nserial=\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so no case sees the previous case's file.
    std::filesystem::remove(StatePath());
    if (c.state != nullptr) WriteState(c.state);
    // The setup's buffer holds 10 bytes; nothing may land after them.
    std::array<char, 16> info;
    info.fill('#');
    EXPECT_EQ(MsrGetInfo("09", kReader, info.data()), QORMSR32_OK);
    EXPECT_EQ(std::string(info.data()), c.info);
    EXPECT_EQ(std::string(info.begin() + 10, info.end()), "######");
  }
}

// A wrong code, a three-character code, an empty one and null must each fail before the buffer is
// touched; only info[0] is set to '#', and only it is checked.
TEST_F(CardReaderSubstituteTest, InformationNeedsItsFunctionCode) {
  for (const char* code :
       {"08", "090", "", static_cast<const char*>(nullptr)}) {
    std::array<char, 10> info{'#'};
    EXPECT_NE(MsrGetInfo(code, kReader, info.data()), QORMSR32_OK);
    EXPECT_EQ(info[0], '#');
  }
}

// Each reader has one line, rewritten whole by a later update in its old position: the third call
// replaces the first reader's line, empty key 5 included, and keeps it ahead of OTHER0001. Spaces,
// '%', DEL and newline are percent-encoded so no key can break a line.
TEST_F(CardReaderSubstituteTest, UpdateKeepsOneLineOfKeysPerReader) {
  WriteState("model=QM\nserial=123\n");
  EXPECT_EQ(Update(kReader, "K3", "K4", "K5", "K6"), QORMSR32_OK);
  EXPECT_EQ(Update("OTHER0001 ", "", "", "", ""), QORMSR32_OK);
  // The first reader again, with bytes that must survive the file.
  EXPECT_EQ(Update(kReader, "A B%\x7F\n", "K4", "", "20250101"), QORMSR32_OK);
  EXPECT_EQ(ReadFile(StatePath()),
            "model=QM\n"
            "serial=123\n"
            "reader=TERM0001%20%20 key3=A%20B%25%7F%0A key4=K4 key5= "
            "key6=20250101\n"
            "reader=OTHER0001%20 key3= key4= key5= key6=\n");
  // Replaced atomically: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The refused lengths show the limits: key 3 at most 34, key 4 at most 35, key 5 at most 3, key 6
// at most 8 and a reader id of exactly 10; a null key gives QORMSR32_NULL_ARGUMENT.
TEST_F(CardReaderSubstituteTest, UpdateRefusesWhatTheModuleCannotHold) {
  const std::string key3(35, '3'), key4(36, '4');
  struct Case {
    const char* name;
    const char* code;
    const char* key3;
    const char* key4;
    const char* key5;
    const char* readerId;
    const char* key6;
    const char* mode;
    int result;
  };
  const Case cases[] = {
      {"function code", "08", "", "", "", kReader, "", "S",
       QORMSR32_BAD_FUNCTION_CODE},
      {"mode", "09", "", "", "", kReader, "", "SS", QORMSR32_BAD_MODE},
      {"key 3 of 35", "09", key3.c_str(), "", "", kReader, "", "S",
       QORMSR32_BAD_LENGTH},
      {"key 4 of 36", "09", "", key4.c_str(), "", kReader, "", "S",
       QORMSR32_BAD_LENGTH},
      {"key 5 of 4", "09", "", "", "1234", kReader, "", "S",
       QORMSR32_BAD_LENGTH},
      {"key 6 of 9", "09", "", "", "", kReader, "123456789", "S",
       QORMSR32_BAD_LENGTH},
      {"reader of 9", "09", "", "", "", "TERM0001 ", "", "S",
       QORMSR32_BAD_LENGTH},
      {"reader of 11", "09", "", "", "", "TERM0001   ", "", "S",
       QORMSR32_BAD_LENGTH},
      {"null key", "09", nullptr, "", "", kReader, "", "S",
       QORMSR32_NULL_ARGUMENT},
  };
  // Every refused call must leave this text byte for byte as written.
  const std::string before = "model=QM\nserial=123\n";
  WriteState(before);
  for (const Case& c : cases) {
    EXPECT_EQ(MsrInfoUpdate(c.code, c.key3, c.key4, c.key5, c.readerId, c.key6,
                            c.mode),
              c.result)
        << c.name;
  }
  EXPECT_EQ(ReadFile(StatePath()), before);
  // The longest keys it holds.
  EXPECT_EQ(Update(kReader, key3.substr(1).c_str(), key4.substr(1).c_str(),
                   "123", "12345678"),
            QORMSR32_OK);
}

// A regular file stands where the state's directory should be, so the keys cannot be stored.
TEST_F(CardReaderSubstituteTest, UpdateThatCannotBeStoredFails) {
  std::ofstream(dir_.File("blocked")) << "a file, not a directory";
  ::setenv("QORMSR32_STATE", dir_.File("blocked/QorMSR32.state").c_str(), 1);
  EXPECT_EQ(Update(kReader, "K3", "K4", "K5", "K6"), QORMSR32_STATE_UNUSABLE);
}

// Without QORMSR32_STATE the state sits beside the QORCATSSL_PROFILE file; without that as well,
// under XDG_STATE_HOME in a QorCatSSL directory.
TEST_F(CardReaderSubstituteTest, StateLivesBesideTheLibraryProfile) {
  ::unsetenv("QORMSR32_STATE");
  ::setenv("QORCATSSL_PROFILE", dir_.File("pos/QorCatSSL.INI").c_str(), 1);
  ::setenv("XDG_STATE_HOME", dir_.File("xdg").c_str(), 1);
  EXPECT_EQ(Update(kReader, "P3", "", "", ""), QORMSR32_OK);
  EXPECT_NE(ReadFile(dir_.File("pos/QorMSR32.state")).find("key3=P3"),
            std::string::npos);

  ::unsetenv("QORCATSSL_PROFILE");
  EXPECT_EQ(Update(kReader, "X3", "", "", ""), QORMSR32_OK);
  EXPECT_NE(ReadFile(dir_.File("xdg/QorCatSSL/QorMSR32.state")).find("key3=X3"),
            std::string::npos);
}

}  // namespace
}  // namespace qorcat
