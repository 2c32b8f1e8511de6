#include "platform/private_profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_io.h"

namespace qorcat::platform {
namespace {

constexpr std::string_view kProfileRelativePath = "QorCatSSL/QorCatSSL.INI";

std::string NonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string HomeDirectory() {
  std::string home = NonEmptyEnvironment("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
    return entry->pw_dir;
  }
  return ".";
}

std::mutex& ProfileMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string DefaultProfilePath() {
  if (std::string path = NonEmptyEnvironment("QORCATSSL_PROFILE");
      !path.empty()) {
    return path;
  }
  std::string state = NonEmptyEnvironment("XDG_STATE_HOME");
  if (state.empty()) state = HomeDirectory() + "/.local/state";
  return state + "/" + std::string(kProfileRelativePath);
}

std::string ProfileDirectory(const std::string& profilePath) {
  const auto slash = profilePath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return profilePath.substr(0, slash);
}

std::string ProfileFilePath(const std::string& profilePath) {
  return profilePath;
}

ProfileLock::ProfileLock(const PrivateProfile& profile)
    : threadLock_(ProfileMutex()) {
  const std::string lockPath = profile.Path() + ".lock";
  const auto openLockFile = [&lockPath] {
    return ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  };
  // The directory is made only the first time: every draw takes this lock.
  int lockFile = openLockFile();
  if (lockFile < 0 && errno == ENOENT && EnsureParentDirectory(lockPath)) {
    lockFile = openLockFile();
  }
  if (lockFile < 0) return;
  crossProcessLock_ = lockFile;
  while (::flock(lockFile, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ProfileLock::~ProfileLock() {
  // Closing the descriptor releases the lock.
  if (crossProcessLock_ != kNoLock)
    ::close(static_cast<int>(crossProcessLock_));
}

}  // namespace qorcat::platform
