#include "platform/private_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace qorcat::platform {
namespace {

using testing::ScopedEnv;

TEST(ProfilePath, ComesFromTheEnvironmentOrTheStateDirectory) {
  {
    ScopedEnv profile("QORCATSSL_PROFILE", "/tmp/x/own.ini");
    EXPECT_EQ(DefaultProfilePath(), "/tmp/x/own.ini");
  }
  ScopedEnv profile("QORCATSSL_PROFILE", nullptr);
  {
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(DefaultProfilePath(), "/srv/state/QorCatSSL/QorCatSSL.INI");
  }
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  ScopedEnv home("HOME", "/home/pos");
  EXPECT_EQ(DefaultProfilePath(),
            "/home/pos/.local/state/QorCatSSL/QorCatSSL.INI");
}

// A temporary file left by a writer killed before its move is removed by
// the next write, which holds the profile's lock as every writer does.
TEST(PrivateProfile, CreatesTheFileOnFirstWriteAndLeavesNoTemporaries) {
  testing::TempDir dir;
  const PrivateProfile profile(dir.File("a/b/QorCatSSL.INI"));
  EXPECT_EQ(profile.ReadString("S", "K"), "");
  EXPECT_FALSE(std::filesystem::exists(profile.Path()));

  ASSERT_TRUE(profile.WriteString("S", "K", "1"));
  std::ofstream(profile.Path() + ".tmp.99999.0") << "[S]\r\nK=killed";
  ASSERT_TRUE(profile.WriteString("S", "K", "2"));
  EXPECT_EQ(profile.ReadString("S", "K"), "2");
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.path() / "a/b")) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
        << entry.path();
  }
}

// An update decided on one thread and written on another keeps the profile
// to itself until it ends: the value is not in the file before its write,
// and another thread's update waits and then builds on it.
TEST(ProfileUpdate, HoldsTheProfileFromItsReadUntilItEnds) {
  testing::TempDir dir;
  const PrivateProfile profile(dir.File("QorCatSSL.INI"));
  ASSERT_TRUE(profile.WriteString("S", "K", "1"));
  auto plusOne = [](std::string_view stored) {
    return std::to_string(std::stoi(std::string(stored)) + 1);
  };

  std::future<bool> other;
  std::atomic<bool> otherDone{false};
  {
    ProfileUpdate update(profile, "S", "K", plusOne);
    other = std::async(std::launch::async, [&] {
      const bool stored = profile.Update("S", "K", plusOne);
      otherDone = true;
      return stored;
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)),
              std::future_status::timeout);
    EXPECT_EQ(profile.ReadString("S", "K"), "1");
    EXPECT_TRUE(
        std::async(std::launch::async, [&] { return update.Flush(); }).get());
    EXPECT_FALSE(update.Flush());
    EXPECT_EQ(profile.ReadString("S", "K"), "2");
    EXPECT_FALSE(otherDone);
  }
  EXPECT_TRUE(other.get());
  EXPECT_EQ(profile.ReadString("S", "K"), "3");
}

}  // namespace
}  // namespace qorcat::platform
