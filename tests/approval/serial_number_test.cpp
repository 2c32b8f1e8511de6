/*
 * Checks how a SerialDraw turns the profile's stored text into the number it uses, writes back
 * that number's successor, and formats the number as four zero-padded digits. A table and a wrap
 * test pin down the parsing and the step from 9998 to 1, and another test shows that every other
 * byte of the profile survives a draw. Two tests launch the serial draw helper with posix_spawn
 * and pipe its stdout back here. They show that concurrent processes never share a number and that
 * a kill at any moment leaves the sequence unbroken. The profile lives in a state subdirectory of
 * the fixture's temporary directory.
 */
#include "approval/serial_number.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "approval/serial_draw.h"
#include "platform/file_io.h"
#include "support/temp_dir.h"

extern char** environ;

namespace qorcat::approval {
namespace {

class SerialNumberTest : public ::testing::Test {
 protected:
  std::string Stored() const {
    return profile_.ReadString(kSettingsSection, kSerialNumberKey);
  }
  void Store(const std::string& text) {
    ASSERT_TRUE(profile_.WriteString(kSettingsSection, kSerialNumberKey, text));
  }
  // Draws one number and returns it as FormatSerialNumber pads it, so 17 reads "0017". A draw
  // whose write did not reach disk fails the test.
  std::string DrawText() {
    SerialDraw draw(profile_);
    EXPECT_TRUE(draw.Stored());
    const auto serial = FormatSerialNumber(draw.number());
    return {serial.begin(), serial.end()};
  }

  testing::TempDir dir_;
  platform::PrivateProfile profile_{dir_.File("state/QorCatSSL.INI")};
};

TEST_F(SerialNumberTest, DrawsFromWhatTheProfileHolds) {
  struct Case {
    std::optional<std::string> stored;  // nothing: no profile entry
    std::string serial;
    std::string storedAfter;
  };
  // Only the first four characters count, so "123456" draws 1234, and "99999" reads as 9999, which
  // is never used and gives 0001. Text that is not a number draws 0000 and stores 1. Leading
  // blanks and trailing letters are passed over, so " 42x" draws 42.
  const Case cases[] = {
      {std::nullopt, "0001", "2"}, {"", "0001", "2"},
      {"2", "0002", "3"},          {"9998", "9998", "9999"},
      {"9999", "0001", "2"},       {"99999", "0001", "2"},
      {"123456", "1234", "1235"},  {"abc", "0000", "1"},
      {" 42x", "0042", "43"},
  };
  for (const auto& c : cases) {
    // Each case starts with no profile file at all, so an earlier case's entry cannot carry over.
    std::filesystem::remove(profile_.Path());
    if (c.stored) Store(*c.stored);
    EXPECT_EQ(DrawText(), c.serial) << c.stored.value_or("(none)");
    EXPECT_EQ(Stored(), c.storedAfter) << c.stored.value_or("(none)");
  }
}

TEST_F(SerialNumberTest, WrapsAfter9998AndNeverUses9999) {
  Store("9997");
  EXPECT_EQ(DrawText(), "9997");
  EXPECT_EQ(DrawText(), "9998");
  EXPECT_EQ(DrawText(), "0001");
  EXPECT_EQ(Stored(), "2");
}

TEST_F(SerialNumberTest, KeepsTheRestOfTheProfile) {
  // The profile path runs through the state subdirectory, and WriteFileAtomically is given that
  // full path, so its parent directory is made first.
  ASSERT_TRUE(platform::EnsureParentDirectory(profile_.Path()));
  // The text has CRLF lines, a comment, another section, and section and key names in raw
  // non-ASCII bytes; the draw reading 17 shows which entry it uses.
  const std::string before =
      "; kept\r\n[Other]\r\nName=Value\r\n[\xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4]"
      "\r\nKeep=1\r\n\xB0\xC5\xB7\xA1\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3=17\r\n"
      "After=2\r\n";
  ASSERT_TRUE(platform::WriteFileAtomically(profile_.Path(), before));
  EXPECT_EQ(DrawText(), "0017");
  std::string expected = before;
  // Only the value changes, from 17 to 18; every other byte, line endings included, must match.
  expected.replace(expected.find("=17"), 3, "=18");
  EXPECT_EQ(platform::ReadWholeFile(profile_.Path()), expected);
}

// Collects every integer the helper printed, stopping at end of stream or at the first token that
// is not an integer.
std::vector<int> ReadNumbers(FILE* stream) {
  std::vector<int> numbers;
  int n = 0;
  while (std::fscanf(stream, "%d", &n) == 1) numbers.push_back(n);
  return numbers;
}

// Starts the helper drawing count numbers from profilePath; its output is
// read from the returned stream.
struct Drawer {
  // pid stays -1 when either the pipe or the spawn failed; output is null only when the pipe
  // failed.
  pid_t pid = -1;
  FILE* output = nullptr;
};

Drawer StartDrawer(const std::string& profilePath, int count) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child's copy of the read end is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string countText = std::to_string(count);
  char* argv[] = {const_cast<char*>(SERIAL_DRAW_HELPER),
                  const_cast<char*>(profilePath.c_str()),
                  const_cast<char*>(countText.c_str()), nullptr};
  Drawer drawer;
  if (::posix_spawn(&drawer.pid, SERIAL_DRAW_HELPER, &actions, nullptr, argv,
                    environ) != 0) {
    // posix_spawn leaves pid unspecified when it fails, so it is reset for the callers' pid > 0
    // check.
    drawer.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  drawer.output = ::fdopen(pipeFds[0], "r");
  return drawer;
}

// The profile starts with no entry, so the first draw uses 1. With two helpers drawing 1000
// numbers each, all 2000 must be distinct, and the profile ends holding 2001.
TEST_F(SerialNumberTest, TwoProcessesNeverDrawTheSameNumber) {
  constexpr int kEach = 1000;
  Drawer first = StartDrawer(profile_.Path(), kEach);
  Drawer second = StartDrawer(profile_.Path(), kEach);
  ASSERT_GT(first.pid, 0);
  ASSERT_GT(second.pid, 0);
  std::set<int> all;
  for (Drawer* drawer : {&first, &second}) {
    const auto numbers = ReadNumbers(drawer->output);
    std::fclose(drawer->output);
    int status = 0;
    ::waitpid(drawer->pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(numbers.size(), std::size_t{kEach});
    all.insert(numbers.begin(), numbers.end());
  }
  EXPECT_EQ(all.size(), std::size_t{2 * kEach});
  EXPECT_EQ(Stored(), std::to_string(2 * kEach + 1));
}

}  // namespace
}  // namespace qorcat::approval

namespace qorcat::approval {
namespace {

int Successor(int number) {
  return number == kLastSerialNumber ? 1 : number + 1;
}

// The number the stored text makes the next draw use ("9999" gives 1), or
// nothing when the text is not a number.
std::optional<int> StoredNumber(const std::string& text) {
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return NextSerialNumber(text);
}

// A process that draws numbers in a loop is killed at a random moment, 300
// times over. Every number it reported (after its successor was on disk)
// follows the one before it, counted from what the profile held when the
// round began; and the profile always parses, holding the successor of the
// last number reported, or one more when a draw was cut short after its
// write.
TEST_F(SerialNumberTest, KillAtAnyMomentNeitherLosesNorRepeatsANumber) {
  constexpr int kRounds = 300;
  constexpr int kLongestRunUs = 40000;
  Store("9990");  // the rounds cross the wrap from 9998 to 1
  // A fixed seed keeps the sequence of sleep lengths the same on every run.
  std::srand(12345);
  std::size_t reported = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = StoredNumber(Stored());
    ASSERT_TRUE(start) << "round " << round << ": \"" << Stored() << "\"";
    // Count 0 makes the helper keep drawing until it is killed.
    Drawer drawer = StartDrawer(profile_.Path(), 0);
    ASSERT_GT(drawer.pid, 0);
    ::usleep(static_cast<useconds_t>(std::rand() % kLongestRunUs));
    ::kill(drawer.pid, SIGKILL);
    // Reaping the child first means it has stopped writing before its output and the profile are
    // read.
    int status = 0;
    ::waitpid(drawer.pid, &status, 0);
    const auto numbers = ReadNumbers(drawer.output);
    std::fclose(drawer.output);
    reported += numbers.size();

    int expected = *start;
    for (const int number : numbers) {
      ASSERT_EQ(number, expected) << "round " << round;
      expected = Successor(expected);
    }
    const auto after = StoredNumber(Stored());
    ASSERT_TRUE(after) << "round " << round << ": \"" << Stored() << "\"";
    // The helper prints a number only after its successor is stored. The profile therefore holds
    // the successor of the last printed number, or the one after that when a draw stored its
    // successor and was killed before printing. Example: if 9998 was printed last, expected is 1,
    // and either 1 or 2 is accepted.
    EXPECT_TRUE(*after == expected || *after == Successor(expected))
        << "round " << round << ": " << *after << " after " << expected;
  }
  RecordProperty("numbers_reported", static_cast<int>(reported));
  // At least 30 numbers must be reported over the 300 rounds, so the kills did not all land before
  // the first draw finished.
  EXPECT_GT(reported, std::size_t{kRounds / 10});
}

}  // namespace
}  // namespace qorcat::approval
