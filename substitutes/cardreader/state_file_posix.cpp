/*
 * Finds, reads and replaces the substitute's state file on POSIX systems. StatePath picks the path
 * from environment variables, falling back to the home directory. ReadStateFile reads through a
 * Descriptor that closes the file on every return, in 4096-byte chunks capped at kMaxStateSize.
 * ReplaceStateFile creates the parent directories with mode 0700, writes a per-process temporary
 * file beside the target, flushes and closes it, and renames it over the path. It then flushes the
 * directory so the rename itself reaches the disk.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "state_file.h"

namespace qormsr32 {
namespace {

constexpr char kStateFileName[] = "QorMSR32.state";
constexpr char kDefaultStateDirectory[] = "QorCatSSL";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string HomeDirectory() {
  // HOME comes first, then the password database entry, then "." when neither names a directory.
  if (std::string home = Environment("HOME"); !home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
    return entry->pw_dir;
  }
  return ".";
}

std::string DirectoryOf(const std::string& path) {
  // Examples: "a/b/c" gives "a/b", "c" gives ".", and "/c" gives "/" so that the root never
  // becomes an empty string.
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // fd_ is cleared before closing, so the destructor never closes the descriptor a second time,
  // even when close fails.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool CreateDirectories(const std::string& directory) {
  // The search starts at 1 so a leading '/' yields no empty prefix: "/a/b" creates "/a", then
  // "/a/b", the whole path coming last once find returns npos. Directories that already exist
  // (EEXIST) are accepted.
  for (std::size_t slash = directory.find('/', 1);;
       slash = directory.find('/', slash + 1)) {
    const std::string prefix = directory.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A zero-byte write counts as a failure, so the loop cannot spin forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string StatePath() {
  if (std::string path = Environment("QORMSR32_STATE"); !path.empty()) {
    return path;
  }
  if (const std::string profile = Environment("QORCATSSL_PROFILE");
      !profile.empty()) {
    return DirectoryOf(profile) + "/" + kStateFileName;
  }
  std::string state = Environment("XDG_STATE_HOME");
  if (state.empty()) state = HomeDirectory() + "/.local/state";
  return state + "/" + kDefaultStateDirectory + "/" + kStateFileName;
}

std::optional<std::string> ReadStateFile(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from blocking before fstat refuses it as not a regular
  // file.
  Descriptor fd(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    // Only a missing file reads as empty content; any other open error gives nothing.
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string content;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return content;
    // The size is checked before appending, so content never exceeds kMaxStateSize; a file of
    // exactly that size is accepted.
    if (content.size() + static_cast<std::size_t>(got) > kMaxStateSize) {
      return std::nullopt;
    }
    content.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

bool ReplaceStateFile(const std::string& path, std::string_view content) {
  const std::string directory = DirectoryOf(path);
  if (!CreateDirectories(directory)) return false;
  // The process id keeps two processes from sharing a temporary, and the same directory keeps the
  // rename on one file system.
  const std::string temporary =
      path + ".tmp." + std::to_string(static_cast<long>(::getpid()));
  Descriptor fd(::open(temporary.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  // Write, fsync and close must all succeed before the rename; close is checked because it can
  // report a delayed write error.
  const bool written =
      WriteAll(fd.get(), content) && ::fsync(fd.get()) == 0 && fd.Close();
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  Descriptor parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY));
  // The result is ignored: the rename has already happened.
  if (parent.valid()) ::fsync(parent.get());
  return true;
}

}  // namespace qormsr32
