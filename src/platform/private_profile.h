// The library's private profile: an INI file holding its persistent
// settings, read and written with Windows private-profile semantics so that
// a profile copied from a Windows installation keeps working.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// The file a profile path names: on Windows a bare file name is in the
// Windows directory, as the profile functions place it; elsewhere the path
// itself.
std::string ProfileFilePath(const std::string& profilePath);

class PrivateProfile {
 public:
  explicit PrivateProfile(std::string path);

  const std::string& Path() const { return path_; }

  // The key's value; empty text when the file, section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key) const;

  // The whole file's text, for a reader of several keys; empty text when
  // the file is missing or cannot be read.
  std::string ReadText() const;

  // Sets the key, keeping every other line of the file byte for byte;
  // creates the file and its directory on first write. An update under the
  // profile's lock: the file is replaced whole, never rewritten in place.
  bool WriteString(std::string_view section, std::string_view key,
                   std::string_view value) const;

  // Reads the key's value once (empty text when missing), stores what
  // `decide` returns for it, and flushes the file to disk, all under the
  // profile's lock, so no other thread or process reads or writes the
  // profile in between. False when the value could not be written or
  // flushed; `decide` has run all the same. Its exceptions pass through,
  // with nothing written. ProfileUpdate does the same in two halves.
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

// One key's read-and-write in two halves, for a caller that must not wait
// for the disk: the constructor takes the profile's lock, reads the key and
// asks `decide` for the new value; Flush() writes the whole file anew to a
// temporary file beside it, flushes that to disk and moves it over the
// profile in one step, and may run on another thread
// while the caller goes on. The lock is held from the read until the update
// is destroyed, which must happen on the thread that made it, so no other
// thread or process reads the key for an update of its own before the new
// value is on disk. `decide`'s exceptions pass through the constructor.
// On POSIX, a profile that exists but cannot be read (not a regular file,
// larger than kLargestWholeFile) is never written over: a notice names it,
// `decide` is not asked and Flush() fails.
class ProfileUpdate {
 public:
  ProfileUpdate(
      const PrivateProfile& profile, std::string_view section,
      std::string_view key,
      const std::function<std::string(std::string_view stored)>& decide);
  ~ProfileUpdate();
  ProfileUpdate(const ProfileUpdate&) = delete;
  ProfileUpdate& operator=(const ProfileUpdate&) = delete;

  // True when the new value is on disk; false when it could not be written
  // or flushed, when the profile is there but could not be read (it is then
  // left as it is), or when it has been called before.
  bool Flush();

 private:
  // What Flush() writes, in the platform's terms.
  struct PendingWrite;

  ProfileLock lock_;
  std::unique_ptr<PendingWrite> pending_;
};

}  // namespace qorcat::platform
