// A file that only ever grows: opened for appending (created when
// missing), and locked against every other writer, thread or process,
// until it is closed, so that one Append is never interleaved with
// another's. Used for the library's trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorcat::platform {

class AppendFile {
 public:
  // Opens or creates path (a regular file only; a device, a pipe or, on
  // POSIX, a symbolic link is refused) and waits for its lock. valid()
  // tells whether it worked.
  explicit AppendFile(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool valid() const { return handle_ != kNoHandle; }
  // True when this open created the file.
  bool created() const { return created_; }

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
};

}  // namespace qorcat::platform
