/*
 * Lists the entry names of a directory and deletes single files through the Windows ANSI find and
 * delete calls; FindHandle closes the search on whichever path FileNamesIn returns.
 */
#include "platform/directory.h"

#include <windows.h>

#include <string_view>

namespace qorcat::platform {
namespace {

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (valid()) ::FindClose(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace

std::vector<std::string> FileNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry{};
  // FindFirstFileA already fills entry with the first match of the "\\*" pattern, so the loop
  // reads that entry before it advances.
  const FindHandle search(
      ::FindFirstFileA((directory + "\\*").c_str(), &entry));
  if (!search.valid()) return names;
  do {
    const std::string_view name = entry.cFileName;
    // Subdirectories stay in the list; only the "." and ".." entries are dropped.
    if (name != "." && name != "..") names.emplace_back(name);
  } while (::FindNextFileA(search.get(), &entry));
  return names;
}

bool RemoveFile(const std::string& path) {
  return ::DeleteFileA(path.c_str()) != 0;
}

}  // namespace qorcat::platform
