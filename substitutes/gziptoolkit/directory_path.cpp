/*
 * Ensures a directory ends in an accepted separator, appending the platform's own when it does
 * not.
 */
#include "directory_path.h"

namespace gztk {

std::string WithTrailingSeparator(std::string directory,
                                  const DirectorySeparators& separators) {
  if (directory.empty() ||
      separators.accepted.find(directory.back()) == std::string_view::npos) {
    directory.push_back(separators.added);
  }
  return directory;
}

}  // namespace gztk
