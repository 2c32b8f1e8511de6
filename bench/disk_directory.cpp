/*
 * Picks a directory on a real file system for benchmark files, creates a subdirectory of this
 * process's own there once, and labels it by its file system type.
 */
#include "disk_directory.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qorcat::bench {
namespace {

const char* FileSystemName(long type) {
  switch (type) {
    case 0xEF53:
      return "ext4";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x01021994:
      return "tmpfs (flushes cost nothing here)";
    default:
      return "disk";
  }
}

std::string DiskBase() {
  const char* chosen = std::getenv("QORCAT_BENCH_DIR");
  // An unset or empty QORCAT_BENCH_DIR falls back to the build-time directory.
  return chosen != nullptr && *chosen != '\0' ? chosen : QORCAT_BENCH_WORK_DIR;
}

}  // namespace

OwnDirectory::OwnDirectory(const std::string& base, const std::string& prefix)
    : path_(
          (std::filesystem::path(base) / (prefix + std::to_string(::getpid())))
              .string()) {
  // The process id in the name keeps runs of separate processes apart.
  std::filesystem::create_directories(path_);
}

OwnDirectory::~OwnDirectory() {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing in the destructor.
  std::filesystem::remove_all(path_, ignored);
}

const std::string& DiskDirectory() {
  // Static, so it is created on first use and removed when the program ends.
  static const OwnDirectory directory(DiskBase(), "disk-");
  return directory.path();
}

std::string DescribeDiskDirectory() {
  struct statfs status {};
  const char* type = ::statfs(DiskDirectory().c_str(), &status) == 0
                         ? FileSystemName(static_cast<long>(status.f_type))
                         : "unknown file system";
  return std::string(type) + " at " + DiskDirectory();
}

}  // namespace qorcat::bench
