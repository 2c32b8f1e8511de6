// Two processes tracing into the same day's file at the same time: every
// record arrives whole, none inside another.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "support/temp_dir.h"
#include "support/trace_files.h"

extern char** environ;

namespace qorcat {
namespace {

pid_t StartWriter(int count) {
  const std::string countText = std::to_string(count);
  char* argv[] = {const_cast<char*>(TRACE_WRITER_HELPER),
                  const_cast<char*>(countText.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, TRACE_WRITER_HELPER, nullptr, nullptr, argv,
                    environ) != 0) {
    return -1;
  }
  return pid;
}

TEST(TwoProcessTrace, RecordsNeverInterleave) {
  constexpr int kEach = 100;
  testing::TempDir dir;
  ::setenv("QORCATSSL_PROFILE", dir.File("QorCatSSL.INI").c_str(), 1);
  ::setenv("QORCAT_TRACE_DIR", dir.File("trace").c_str(), 1);
  const pid_t writers[] = {StartWriter(kEach), StartWriter(kEach)};
  for (const pid_t pid : writers) {
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::unsetenv("QORCAT_TRACE_DIR");
  ::unsetenv("QORCATSSL_PROFILE");

  const std::string text = testing::AllTraceText(dir.path() / "trace");
  const auto records = testing::TraceRecords(text);
  ASSERT_EQ(records.size(), std::size_t{2 * kEach});
  std::size_t total = 0;
  for (const std::string& record : records) {
    total += record.size();
    // Exactly one start, and the whole approval inside it.
    EXPECT_EQ(record.find("== call ", 1), std::string::npos) << record;
    EXPECT_TRUE(testing::Contains(record, "stopped at: complete\nresponse\n"))
        << record;
  }
  // Nothing outside the records.
  EXPECT_EQ(total, text.size());
}

}  // namespace
}  // namespace qorcat
