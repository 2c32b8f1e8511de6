// The library's private profile: an INI file holding its persistent
// settings, read and written with Windows private-profile semantics so that
// a profile copied from a Windows installation keeps working.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qorcat::platform {

// QORCATSSL_PROFILE when set. Else, on POSIX, QorCatSSL/QorCatSSL.INI
// under the per-user state directory ($XDG_STATE_HOME, else
// ~/.local/state); on Windows, the module's own QorCatSSL.INI in the
// Windows directory, where the profile functions put a bare file name.
std::string DefaultProfilePath();

// The directory the profile's file is in, without a trailing separator:
// where the library keeps the files that belong beside its profile.
std::string ProfileDirectory(const std::string& profilePath);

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

  // Reads the key's value once (empty text when missing), stores what
  // `decide` returns for it, and flushes the file to disk, all under the
  // profile's lock, so no other thread or process reads or writes the
  // profile in between. False when the value could not be written or
  // flushed; `decide` has run all the same. Its exceptions pass through,
  // with nothing written.
  bool Update(
      std::string_view section, std::string_view key,
      const std::function<std::string(std::string_view stored)>& decide) const;

 private:
  std::string path_;
};

// Exclusive use of a profile for a read followed by a write: holds a
// process-wide mutex and a lock shared with other processes (an exclusive
// lock on a companion lock file on POSIX, a named mutex on Windows), so
// neither another thread nor another process interleaves with it.
class ProfileLock {
 public:
  explicit ProfileLock(const PrivateProfile& profile);
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock();

 private:
  std::unique_lock<std::mutex> threadLock_;
  // The cross-process lock: a descriptor or a handle; kNoLock when none
  // could be taken.
  static constexpr std::intptr_t kNoLock = -1;
  std::intptr_t crossProcessLock_ = kNoLock;
};

}  // namespace qorcat::platform
