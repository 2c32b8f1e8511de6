#include "platform/private_profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/installation_setting.h"
#include "support/temp_dir.h"

namespace qorcat::platform {
namespace {

// Sets or clears an environment variable for one test, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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

TEST(PrivateProfile, CreatesTheFileOnFirstWriteAndLeavesNoTemporaries) {
  testing::TempDir dir;
  const PrivateProfile profile(dir.File("a/b/QorCatSSL.INI"));
  EXPECT_EQ(profile.ReadString("S", "K"), "");
  EXPECT_FALSE(std::filesystem::exists(profile.Path()));

  ASSERT_TRUE(profile.WriteString("S", "K", "1"));
  ASSERT_TRUE(profile.WriteString("S", "K", "2"));
  EXPECT_EQ(profile.ReadString("S", "K"), "2");
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.path() / "a/b")) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
        << entry.path();
  }
}

TEST(InstallationSetting, TheEnvironmentOverridesTheProfileKey) {
  testing::TempDir dir;
  const PrivateProfile profile(dir.File("QorCatSSL.INI"));
  ScopedEnv unset("QORCAT_TEST_SETTING", nullptr);
  EXPECT_EQ(InstallationSetting(profile, "Setting", "QORCAT_TEST_SETTING"), "");
  ASSERT_TRUE(profile.WriteString("QorCatSSL", "Setting", "from-profile"));
  EXPECT_EQ(InstallationSetting(profile, "Setting", "QORCAT_TEST_SETTING"),
            "from-profile");
  ScopedEnv set("QORCAT_TEST_SETTING", "from-environment");
  EXPECT_EQ(InstallationSetting(profile, "Setting", "QORCAT_TEST_SETTING"),
            "from-environment");
}

}  // namespace
}  // namespace qorcat::platform
