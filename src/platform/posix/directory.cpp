/*
 * Lists a directory's entry names with opendir and readdir, leaving out the dot entries, and
 * removes a file by name.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace qorcat::platform {
namespace {

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

std::vector<std::string> FileNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  // The unique_ptr closes the listing on every return. A directory that cannot be opened yields an
  // empty list, the same as an empty directory.
  const std::unique_ptr<DIR, DirectoryClose> listing(
      ::opendir(directory.c_str()));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace qorcat::platform
