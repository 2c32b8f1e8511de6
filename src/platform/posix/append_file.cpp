#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qorcat::platform {
namespace {

// Read and append, never truncate. O_NONBLOCK keeps the open of a FIFO
// from waiting for a reader; it does nothing to a regular file. A symbolic
// link in the file's place is not followed, so the file is never one
// outside the directory it is named in.
constexpr int kOpenFlags =
    O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;

int OpenOrCreate(const std::string& path, bool& created) {
  int fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kOpenFlags);
  return fd;
}

bool IsRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool LockExclusively(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

AppendFile::AppendFile(const std::string& path) {
  const int fd = OpenOrCreate(path, created_);
  if (fd < 0) return;
  if (!IsRegularFile(fd) || !LockExclusively(fd)) {
    ::close(fd);
    return;
  }
  handle_ = fd;
}

AppendFile::~AppendFile() {
  if (valid()) ::close(static_cast<int>(handle_));  // releases the lock
}

std::optional<std::uint64_t> AppendFile::Size() const {
  struct stat status {};
  if (!valid() || ::fstat(static_cast<int>(handle_), &status) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

std::string AppendFile::ReadTail(std::size_t bytes) const {
  const std::optional<std::uint64_t> size = Size();
  if (!size) return {};
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(*size, bytes));
  std::string tail(count, '\0');
  const ssize_t read = ::pread(static_cast<int>(handle_), tail.data(), count,
                               static_cast<off_t>(*size - count));
  if (read != static_cast<ssize_t>(count)) return {};
  return tail;
}

bool AppendFile::Append(std::string_view bytes) {
  if (!valid()) return false;
  ssize_t written = -1;
  do {
    written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(bytes.size());
}

}  // namespace qorcat::platform
