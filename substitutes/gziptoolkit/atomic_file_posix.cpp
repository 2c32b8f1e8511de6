#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "directory_path.h"

namespace gztk {
namespace {

// Attempts at a temporary name before giving up (another process may have
// left a file of the same name behind).
constexpr int kNameAttempts = 100;
// New files get the usual permissions, narrowed by the process's umask.
constexpr mode_t kFileMode = 0666;

std::string TemporaryName(unsigned count) {
  return ".gztk." + std::to_string(static_cast<long>(::getpid())) + "." +
         std::to_string(count) + ".tmp";
}

// A temporary file this old belongs to no write under way: its writer died
// (a crash, a power cut) between creating and renaming it.
constexpr std::time_t kStaleTemporaryAge = 60;

// Removes the stale ".gztk.*.tmp" files of the directory (directory ends
// with its separator).
void RemoveStaleTemporaries(const std::string& directory) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(".gztk.") || !name.ends_with(".tmp")) continue;
    const std::string path = directory + entry->d_name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        now - status.st_mtime > kStaleTemporaryAge) {
      stale.push_back(path);
    }
  }
  ::closedir(listing);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

void SyncDirectory(const std::string& directory) {
  const int descriptor =
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  // Some file systems cannot flush a directory; the rename has happened
  // either way, so that is not a failure of the write.
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Create(const std::string& directory, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  directory_ = WithTrailingSeparator(directory, kPosixSeparators);
  targetPath_ = directory_ + name;
  RemoveStaleTemporaries(directory_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporaryPath_ = directory_ + TemporaryName(counter.fetch_add(1));
    file_ =
        ::open(temporaryPath_.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (file_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  file_ = kNoFile;
  temporaryPath_.clear();
  return false;
}

bool AtomicFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        ::write(static_cast<int>(file_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool AtomicFile::Commit() {
  if (file_ == kNoFile) return false;
  const int descriptor = static_cast<int>(file_);
  file_ = kNoFile;
  const bool flushed = ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!flushed || !closed ||
      std::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
    Discard();
    return false;
  }
  temporaryPath_.clear();
  SyncDirectory(directory_);
  return true;
}

void AtomicFile::Discard() {
  if (file_ != kNoFile) {
    ::close(static_cast<int>(file_));
    file_ = kNoFile;
  }
  if (!temporaryPath_.empty()) {
    ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
}

}  // namespace gztk
