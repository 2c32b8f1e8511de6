// The library's private profile: an INI file holding its persistent
// settings, read and written with Windows private-profile semantics so that
// a profile copied from a Windows installation keeps working.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace qorcat::platform {

// QORCATSSL_PROFILE when set, else QorCatSSL/QorCatSSL.INI under the
// per-user state directory ($XDG_STATE_HOME, else ~/.local/state).
std::string DefaultProfilePath();

class PrivateProfile {
 public:
  explicit PrivateProfile(std::string path);

  const std::string& Path() const { return path_; }

  // The key's value; empty text when the file, section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key) const;

  // Sets the key, keeping every other line of the file; creates the file
  // and its directory on first write. The file is replaced atomically.
  bool WriteString(std::string_view section, std::string_view key,
                   std::string_view value) const;

 private:
  std::string path_;
};

// Exclusive use of a profile for a read followed by a write: holds a
// process-wide mutex and an exclusive lock on a companion lock file, so
// neither another thread nor another process interleaves with it.
class ProfileLock {
 public:
  explicit ProfileLock(const PrivateProfile& profile);
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock();

 private:
  std::unique_lock<std::mutex> threadLock_;
  int lockFile_ = -1;
};

}  // namespace qorcat::platform
