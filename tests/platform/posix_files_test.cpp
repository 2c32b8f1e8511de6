// Files the library opens on POSIX: never waited on, never trusted when
// someone else controls them, and left tidy and durable after a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_io.h"
#include "platform/flush_fault.h"
#include "platform/private_profile.h"
#include "platform/record_seal.h"
#include "support/temp_dir.h"

namespace qorcat::platform {
namespace {

namespace fs = std::filesystem;

// A pipe, an endless device and a file past the limit: each read as one
// that cannot be read, at once.
TEST(PosixFiles, WholeFilesArePlainAndBounded) {
  testing::TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadWholeFile(fifo));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(ReadWholeFile("/dev/zero"));

  const std::string large = dir.File("large");
  std::ofstream(large) << std::string(kLargestWholeFile + 1, 'x');
  EXPECT_FALSE(ReadWholeFile(large));
  std::ofstream(large, std::ios::trunc) << std::string(kLargestWholeFile, 'x');
  EXPECT_EQ(ReadWholeFile(large).value_or("").size(), kLargestWholeFile);
}

// A profile that exists but cannot be read holds the serial number: it is
// never written over, and the update fails at once.
TEST(PosixFiles, AnUnreadableProfileIsNeverWrittenOver) {
  testing::TempDir dir;
  const std::string fifo = dir.File("fifo.INI");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.File("large.INI");
  std::ofstream(large) << std::string(kLargestWholeFile + 1, ';');
  for (const std::string& path : {fifo, large}) {
    SCOPED_TRACE(path);
    bool asked = false;
    {
      // The update holds the profile's lock until it ends.
      ProfileUpdate update(PrivateProfile(path), "S", "K",
                           [&asked](std::string_view) {
                             asked = true;
                             return std::string("1");
                           });
      EXPECT_FALSE(update.Flush());
    }
    EXPECT_FALSE(asked);
    EXPECT_FALSE(PrivateProfile(path).WriteString("S", "K", "1"));
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::file_size(large), kLargestWholeFile + 1);
}

// A write removes what an interrupted write left behind (older than any
// write under way), and keeps what may be another write's.
TEST(PosixFiles, LeftoverTemporariesGoWithTheNextWrite) {
  testing::TempDir dir;
  const std::string path = dir.File("QorCatSSL.INI");
  const std::string stale = path + ".tmp.99999.0";
  const std::string fresh = path + ".tmp.99999.1";
  std::ofstream(stale) << "half";
  std::ofstream(fresh) << "half";
  fs::last_write_time(stale,
                      fs::file_time_type::clock::now() - std::chrono::hours(1));

  ASSERT_TRUE(WriteFileAtomically(path, "[QorCatSSL]\n"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

class KeyFileTest : public ::testing::Test {
 protected:
  std::string KeyPath() const { return dir_.File("keys/QorCatSSL.owed.key"); }
  bool Seals() const {
    return RecordSeal(KeyPath()).Seal("record", "header").has_value();
  }
  testing::TempDir dir_;
};

// A key file or directory someone else could read or change is not used.
TEST_F(KeyFileTest, KeysSomeoneElseControlsAreRefused) {
  ASSERT_TRUE(Seals());  // makes the key
  const std::string keys = dir_.File("keys");
  ASSERT_EQ(::chmod(KeyPath().c_str(), 0644), 0);
  EXPECT_FALSE(Seals());
  ASSERT_EQ(::chmod(KeyPath().c_str(), 0600), 0);
  EXPECT_TRUE(Seals());
  ASSERT_EQ(::chmod(keys.c_str(), 0777), 0);
  EXPECT_FALSE(Seals());
  ASSERT_EQ(::chmod(keys.c_str(), 0700), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(KeyPath().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Seals());
  }
}

// The key's directory is flushed after the key is linked and before a
// record is sealed under it: when that flush fails, nothing is sealed.
TEST_F(KeyFileTest, TheKeysDirectoryIsFlushedBeforeTheFirstSeal) {
  fs::create_directories(dir_.File("keys"));
  FailFlushesAfterForTesting(0);
  const bool sealed = Seals();
  StopFailingFlushesForTesting();
  EXPECT_FALSE(sealed);
  EXPECT_TRUE(fs::exists(KeyPath()));
}

}  // namespace
}  // namespace qorcat::platform
