#include "trace/trace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"
#include "trace/day_files.h"

namespace qorcat::trace {
namespace {

namespace fs = std::filesystem;
using platform::LocalDate;

TEST(DayFiles, DayNumbersAndFileNames) {
  struct Case {
    LocalDate date;
    long dayNumber;
  };
  const Case cases[] = {{{1970, 1, 1}, 0},
                        {{2000, 3, 1}, 11017},
                        {{2024, 2, 29}, 19782},
                        {{2026, 12, 13}, 20800},
                        {{1600, 2, 29}, -135081}};
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.date), c.dayNumber) << DayFileName(c.date);
    const auto back = DateOfDayFile(DayFileName(c.date));
    ASSERT_TRUE(back);
    EXPECT_EQ(DayNumber(*back), c.dayNumber);
  }
  EXPECT_EQ(DayFileName({2026, 3, 4}), "qorcat-20260304.log");
  for (const char* other :
       {"qorcat-2026034.log", "qorcat-20261304.log", "qorcat-2026030x.log",
        "qorcat-20260304.log.old", "x-qorcat-20260304.log", "notes.txt"}) {
    EXPECT_FALSE(DateOfDayFile(other)) << other;
  }
}

class TraceFileTest : public ::testing::Test {
 protected:
  std::string Read(const LocalDate& date) const {
    std::ifstream in(settings_.directory + "/" + DayFileName(date),
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Touch(const std::string& name) const {
    std::ofstream(settings_.directory + "/" + name) << "old\n";
  }
  bool Exists(const std::string& name) const {
    return fs::exists(settings_.directory + "/" + name);
  }

  testing::TempDir dir_;
  TraceSettings settings_{dir_.File("trace/nested"), 14, 1000};
  const LocalDate today_{2026, 3, 1};
};

// Made when missing, down to the nested directory.
TEST_F(TraceFileTest, OldDayFilesGoWhenANewDaysFileIsCreated) {
  fs::create_directories(settings_.directory);
  // 2026-02-15 is 14 days before 2026-03-01, 2026-02-14 is 15.
  for (const char* name :
       {"qorcat-20260215.log", "qorcat-20260214.log", "qorcat-20251231.log",
        "notes.txt", "qorcat-20200101.log.kept"}) {
    Touch(name);
  }
  ASSERT_EQ(AppendRecord(settings_, today_, "one\n"), AppendOutcome::kAppended);
  EXPECT_TRUE(Exists("qorcat-20260215.log"));
  EXPECT_FALSE(Exists("qorcat-20260214.log"));
  EXPECT_FALSE(Exists("qorcat-20251231.log"));
  EXPECT_TRUE(Exists("notes.txt"));
  EXPECT_TRUE(Exists("qorcat-20200101.log.kept"));

  // The day's file exists now: no more pruning that day.
  Touch("qorcat-20250101.log");
  ASSERT_EQ(AppendRecord(settings_, today_, "two\n"), AppendOutcome::kAppended);
  EXPECT_TRUE(Exists("qorcat-20250101.log"));
  EXPECT_EQ(Read(today_), "one\ntwo\n");
}

TEST_F(TraceFileTest, DaysFileStopsAtItsLimitWithALastLineSayingSo) {
  const std::string record = std::string(299, 'r') + "\n";
  // Three records and the last line fit in 1000 bytes; a fourth does not.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(AppendRecord(settings_, today_, record),
              AppendOutcome::kAppended);
  }
  EXPECT_EQ(AppendRecord(settings_, today_, record), AppendOutcome::kFull);
  // Later records, even small ones, are not written, nor the line again.
  EXPECT_EQ(AppendRecord(settings_, today_, "x\n"), AppendOutcome::kFull);
  EXPECT_EQ(AppendRecord(settings_, today_, record), AppendOutcome::kFull);
  EXPECT_EQ(Read(today_), record + record + record + std::string(kFullLine));
  // The next day starts a file of its own.
  EXPECT_EQ(AppendRecord(settings_, {2026, 3, 2}, "x"),
            AppendOutcome::kAppended);
}

// A record cut short by an earlier failed write: the next one starts on a
// line of its own, where qorcat trace finds it.
TEST_F(TraceFileTest, RecordAfterAnUnfinishedLineStartsOnItsOwnLine) {
  fs::create_directories(settings_.directory);
  std::ofstream(settings_.directory + "/" + DayFileName(today_))
      << "== call cut short";
  ASSERT_EQ(AppendRecord(settings_, today_, "next\n"),
            AppendOutcome::kAppended);
  EXPECT_EQ(Read(today_), "== call cut short\nnext\n");
}

// Nothing is written where the trace cannot go, nor through a link or a
// pipe standing in the day file's place.
TEST_F(TraceFileTest, UnusablePlacesFailWithoutWriting) {
  fs::create_directories(settings_.directory);
  const std::string dayFile = settings_.directory + "/" + DayFileName(today_);
  std::ofstream(dir_.File("elsewhere")) << "";
  fs::create_symlink(dir_.File("elsewhere"), dayFile);
  EXPECT_EQ(AppendRecord(settings_, today_, "x\n"), AppendOutcome::kFailed);
  EXPECT_EQ(fs::file_size(dir_.File("elsewhere")), 0u);

  fs::remove(dayFile);
  ASSERT_EQ(::mkfifo(dayFile.c_str(), 0600), 0);
  EXPECT_EQ(AppendRecord(settings_, today_, "x\n"), AppendOutcome::kFailed);

  std::ofstream(dir_.File("file")) << "x";
  settings_.directory = dir_.File("file") + "/trace";
  EXPECT_EQ(AppendRecord(settings_, today_, "x\n"), AppendOutcome::kFailed);
}

// A day file someone else controls is never appended to: owned by another
// user, writable by others, or a second name of a file elsewhere.
TEST_F(TraceFileTest, DayFilesSomeoneElseControlsAreRefused) {
  fs::create_directories(settings_.directory);
  const std::string dayFile = settings_.directory + "/" + DayFileName(today_);
  const struct {
    const char* what;
    bool (*plant)(const std::string& dayFile, const std::string& elsewhere);
  } cases[] = {
      {"mode 0666",
       [](const std::string& day, const std::string&) {
         std::ofstream(day) << "";
         return ::chmod(day.c_str(), 0666) == 0;
       }},
      {"a second hard link",
       [](const std::string& day, const std::string& elsewhere) {
         std::ofstream(elsewhere) << "";
         return ::link(elsewhere.c_str(), day.c_str()) == 0;
       }},
      {"another user's",
       [](const std::string& day, const std::string&) {
         std::ofstream(day) << "";
         // Only a privileged test run can give a file away.
         return ::geteuid() == 0 && ::chown(day.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dayFile);
    fs::remove(dir_.File("elsewhere"));
    if (!c.plant(dayFile, dir_.File("elsewhere"))) continue;
    EXPECT_EQ(AppendRecord(settings_, today_, "x\n"), AppendOutcome::kFailed);
    EXPECT_EQ(fs::file_size(dayFile), 0u);
  }
}

// Another process holding the day file's lock (a log shipper, say, for
// seconds) costs the record, and at most AppendFile::kLockWait of the
// call's time.
TEST_F(TraceFileTest, ALockHeldByAnotherProcessDropsTheRecordAfterAShortWait) {
  ASSERT_EQ(AppendRecord(settings_, today_, "one\n"), AppendOutcome::kAppended);
  const std::string dayFile = settings_.directory + "/" + DayFileName(today_);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The other process: takes the lock, says so, and holds it 5 s.
    const int fd = ::open(dayFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::sleep(5);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AppendRecord(settings_, today_, "two\n"), AppendOutcome::kFailed);
  // Far below the 5 s the other process holds it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(Read(today_), "one\n");
}

}  // namespace
}  // namespace qorcat::trace
