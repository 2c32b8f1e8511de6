// Bytes of a host message that a written view shows only as their length,
// such as the secure module's identifiers.
#pragma once

#include <cstddef>

namespace qorcat::framing {

// offset and size within the message, in bytes.
struct HiddenRange {
  std::size_t offset = 0;
  std::size_t size = 0;
};

}  // namespace qorcat::framing
