// Joining a file name to the directory argument, whose trailing separator
// depends on the platform the caller runs on.
#pragma once

#include <string>
#include <string_view>

namespace gztk {

struct DirectorySeparators {
  // A directory that ends in any of these already has its separator.
  std::string_view accepted;
  // Appended to a directory that ends in none of them.
  char added;
};

inline constexpr DirectorySeparators kPosixSeparators{"/", '/'};
inline constexpr DirectorySeparators kWindowsSeparators{"\\/", '\\'};

// directory with a trailing separator, so that a plain name can follow it
// (an empty directory becomes the separator alone).
std::string WithTrailingSeparator(std::string directory,
                                  const DirectorySeparators& separators);

}  // namespace gztk
