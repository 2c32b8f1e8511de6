#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/sleep.h"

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

// A regular file of this user's own, which no one else may write to and
// which has no second name: anything else may be a file someone placed to
// be written to.
bool IsTrustedFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & 022) == 0 &&
         status.st_nlink == 1;
}

// The lock, tried without waiting and again every few milliseconds until
// kLockWait has passed.
bool LockExclusively(int fd) {
  constexpr auto kRetryEvery = std::chrono::milliseconds(5);
  const auto deadline =
      std::chrono::steady_clock::now() + AppendFile::kLockWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    SleepMilliseconds(static_cast<int>(kRetryEvery.count()));
  }
}

}  // namespace

AppendFile::AppendFile(const std::string& path) {
  const int fd = OpenOrCreate(path, created_);
  if (fd < 0) {
    directoryMissing_ = errno == ENOENT;
    return;
  }
  if (!IsTrustedFile(fd) || !LockExclusively(fd)) {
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
