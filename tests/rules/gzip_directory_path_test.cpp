// The directory argument's trailing separator, for both platforms' rules:
// a separator already there is kept, a missing one is added once.
#include <gtest/gtest.h>

#include "directory_path.h"

namespace gztk {
namespace {

TEST(DirectoryPathTest, AddsTheSeparatorOnlyWhenNoneEndsTheDirectory) {
  const struct {
    const char* directory;
    const DirectorySeparators& separators;
    const char* expected;
  } cases[] = {
      {"/srv/rules/", kPosixSeparators, "/srv/rules/"},
      {"/srv/rules", kPosixSeparators, "/srv/rules/"},
      {"/", kPosixSeparators, "/"},
      // A backslash is an ordinary character in a POSIX name.
      {"/srv/rules\\", kPosixSeparators, "/srv/rules\\/"},
      {"C:\\Rules\\", kWindowsSeparators, "C:\\Rules\\"},
      {"C:\\Rules/", kWindowsSeparators, "C:\\Rules/"},
      {"C:\\Rules", kWindowsSeparators, "C:\\Rules\\"},
      {"C:", kWindowsSeparators, "C:\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithTrailingSeparator(c.directory, c.separators), c.expected)
        << c.directory;
  }
}

}  // namespace
}  // namespace gztk
