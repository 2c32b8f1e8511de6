// A file that only ever grows: opened for appending (created when
// missing), and locked against every other writer, thread or process,
// until it is closed, so that one Append is never interleaved with
// another's. Used for the library's trace.
//
// The lock is not the library's to hold for a call: another program (a log
// shipper, a virus scanner) may hold it for as long as it likes. The open
// waits for it at most kLockWait and is then not valid.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorcat::platform {

class AppendFile {
 public:
  // Opens or creates path and waits at most kLockWait for its lock.
  // Refused: anything but a regular file (a device, a pipe, on POSIX a
  // symbolic link), and on POSIX a file someone else controls: owned by
  // another user, writable by group or others, or with a second hard link
  // (a link to a file elsewhere). valid() tells whether it worked.
  static constexpr std::chrono::milliseconds kLockWait{100};

  explicit AppendFile(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool valid() const { return handle_ != kNoHandle; }
  // True when this open created the file.
  bool created() const { return created_; }
  // True when the open failed because the file's directory does not exist
  // (the only failure worth a second try, once the directory is made).
  bool directoryMissing() const { return directoryMissing_; }

  // The file's size in bytes, or nothing when it cannot be read.
  std::optional<std::uint64_t> Size() const;

  // The last `bytes` bytes of the file (fewer when it is shorter); empty
  // when they cannot be read.
  std::string ReadTail(std::size_t bytes) const;

  // Writes bytes at the end of the file in one system call (O_APPEND on
  // POSIX, FILE_APPEND_DATA on Windows). True when all of them went out.
  bool Append(std::string_view bytes);

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  bool created_ = false;
  bool directoryMissing_ = false;
};

}  // namespace qorcat::platform
