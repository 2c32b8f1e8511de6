// Where benchmarks keep files whose flushes are part of what they measure:
// on the disk the build is on, never in memory (tmpfs), so that a flush
// costs what it costs at a till.
#pragma once

#include <string>

namespace qorcat::bench {

// A directory of this process's own under base, created at once and
// removed with everything in it when the object ends.
class OwnDirectory {
 public:
  OwnDirectory(const std::string& base, const std::string& prefix);
  ~OwnDirectory();
  OwnDirectory(const OwnDirectory&) = delete;
  OwnDirectory& operator=(const OwnDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// QORCAT_BENCH_DIR when set, else the benchmark program's build directory;
// a directory of this process's own inside it, created on first use and
// removed when the program ends.
const std::string& DiskDirectory();

// "ext4 at /path" for a label: the file system type and the directory.
std::string DescribeDiskDirectory();

}  // namespace qorcat::bench
