// Byte counts for the system and TLS calls that count in int: a span may be
// longer than such a call can be asked to move at once.
#pragma once

#include <climits>
#include <cstddef>

namespace qorcat::platform {

// size, or INT_MAX when it is larger: what one call is asked to move, so
// that its result always fits an int.
constexpr int CallLength(std::size_t size) {
  return size < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(size)
                                                  : INT_MAX;
}

}  // namespace qorcat::platform
