#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/flush_fault.h"
#include "platform/posix/file_descriptor.h"

namespace qorcat::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes what was written through fd to the disk.
bool FlushToDisk(int fd) {
  if (FlushFaultInjected()) return false;
  return ::fsync(fd) == 0;
}

// Flushes the directory's entries (a rename in it) to the disk. A file
// system that cannot flush a directory at all (EINVAL) keeps its entries
// in order by itself.
bool SyncDirectory(const std::string& directory) {
  FileDescriptor fd(
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  if (FlushFaultInjected()) return false;
  return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // One byte more than the limit tells a file that is too large.
  auto content = ReadFilePrefix(path, kLargestWholeFile + 1);
  if (!content || content->size() > kLargestWholeFile) return std::nullopt;
  return content;
}

std::optional<std::string> ReadFilePrefix(const std::string& path,
                                          std::size_t maxBytes) {
  FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string content;
  char chunk[4096];
  while (content.size() < maxBytes) {
    const std::size_t want = std::min(sizeof chunk, maxBytes - content.size());
    const ssize_t got = ::read(fd.get(), chunk, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    content.append(chunk, static_cast<std::size_t>(got));
  }
  return content;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool EnsureParentDirectory(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  for (std::size_t slash = directory.find('/', 1);;
       slash = directory.find('/', slash + 1)) {
    const std::string prefix = directory.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      // A directory made is an entry of its parent: flushed, so that what
      // is written in it later does not vanish with it in a power cut.
      if (!SyncDirectory(DirectoryOf(prefix))) return false;
    } else if (errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

namespace {

// A temporary file this old belongs to no write under way: its writer
// died (a crash, a power cut) between creating and renaming it.
constexpr std::time_t kStaleTemporaryAge = 60;

// Removes the temporary files WriteFileAtomically left beside path that
// are older than minAge seconds (-1: whatever their age).
void RemoveTemporariesOf(const std::string& path, std::time_t minAge) {
  const std::string directory = DirectoryOf(path);
  const auto slash = path.find_last_of('/');
  const std::string prefix =
      (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> leftovers;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    if (!std::string_view(entry->d_name).starts_with(prefix)) continue;
    const std::string leftover = directory + "/" + entry->d_name;
    struct stat status {};
    if (::lstat(leftover.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (minAge < 0 || now - status.st_mtime > minAge)) {
      leftovers.push_back(leftover);
    }
  }
  ::closedir(listing);
  for (const std::string& leftover : leftovers) ::unlink(leftover.c_str());
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view content,
                         FileReaders) {
  // Younger ones may belong to another process's write under way.
  RemoveTemporariesOf(path, kStaleTemporaryAge);
  // Unique per process and per write, so concurrent writers never share a
  // temporary file.
  static std::atomic<unsigned> writeCount{0};
  const std::string temporary = path + ".tmp." +
                                std::to_string(static_cast<long>(::getpid())) +
                                "." + std::to_string(writeCount.fetch_add(1));
  FileDescriptor fd(::open(temporary.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  const bool written =
      WriteAll(fd.get(), content) && FlushToDisk(fd.get()) && fd.Close();
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return SyncDirectory(DirectoryOf(path));
}

void RemoveLeftoverTemporaries(const std::string& path) {
  RemoveTemporariesOf(path, -1);
}

}  // namespace qorcat::platform
