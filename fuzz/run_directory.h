// A directory of the fuzz run's own, made once under $TMPDIR (or /tmp)
// and removed with everything in it when the run ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qorcat::fuzz {

class RunDirectory {
 public:
  RunDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/qorcat-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  ~RunDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qorcat::fuzz
