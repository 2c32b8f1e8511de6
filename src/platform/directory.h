// Listing and pruning the files of one directory.
#pragma once

#include <string>
#include <vector>

namespace qorcat::platform {

// The names of the entries in directory (without "." and ".."); empty when
// it cannot be read.
std::vector<std::string> FileNamesIn(const std::string& directory);

// Removes one file; false when it could not be removed.
bool RemoveFile(const std::string& path);

}  // namespace qorcat::platform
