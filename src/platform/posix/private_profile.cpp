#include "platform/private_profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/file_io.h"
#include "platform/ini_text.h"
#include "platform/notice.h"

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

// "The settings file cannot be read: " and its path.
constexpr char kProfileUnreadableText[] = "설정 파일을 읽을 수 없습니다: ";

// The profile's text: empty when there is none yet; nothing when it exists
// but cannot be read (not a regular file, larger than kLargestWholeFile, no
// permission), which must never be written over: it holds the serial
// number.
std::optional<std::string> ExistingText(const std::string& path) {
  auto text = ReadWholeFile(path);
  if (text) return text;
  if (FileExists(path)) return std::nullopt;
  return std::string();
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

PrivateProfile::PrivateProfile(std::string path) : path_(std::move(path)) {}

std::string PrivateProfile::ReadString(std::string_view section,
                                       std::string_view key) const {
  const auto text = ReadWholeFile(path_);
  if (!text) return {};
  return IniLookup(*text, section, key).value_or(std::string());
}

bool PrivateProfile::WriteString(std::string_view section, std::string_view key,
                                 std::string_view value) const {
  if (!EnsureParentDirectory(path_)) return false;
  const auto old = ExistingText(path_);
  if (!old) return false;
  return WriteFileAtomically(path_, IniAssign(*old, section, key, value));
}

// The profile's new text, written and flushed by Flush().
struct ProfileUpdate::PendingWrite {
  std::string path;
  std::string text;
};

ProfileUpdate::ProfileUpdate(
    const PrivateProfile& profile, std::string_view section,
    std::string_view key,
    const std::function<std::string(std::string_view stored)>& decide)
    : lock_(profile) {
  const auto text = ExistingText(profile.Path());
  if (!text) {
    // Nothing to write: Flush() fails, and the call with it.
    ShowNotice(kProfileUnreadableText + profile.Path());
    return;
  }
  const std::string value =
      decide(IniLookup(*text, section, key).value_or(std::string()));
  pending_ = std::make_unique<PendingWrite>(
      PendingWrite{profile.Path(), IniAssign(*text, section, key, value)});
}

ProfileUpdate::~ProfileUpdate() = default;

bool ProfileUpdate::Flush() {
  if (pending_ == nullptr) return false;
  // Taken, so that a second Flush() finds nothing to write.
  const std::unique_ptr<PendingWrite> pending = std::move(pending_);
  return EnsureParentDirectory(pending->path) &&
         WriteFileAtomically(pending->path, pending->text);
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
