// The one notice a process gets when its calls cannot be traced.
#pragma once

#include <string_view>

namespace qorcat::trace {

// Tells the operator once in the process's life that the trace directory
// cannot be written; later calls say nothing. The notice never waits for
// the operator (no message box), so the call is not held up.
void NoticeTraceFailure(std::string_view directory) noexcept;

}  // namespace qorcat::trace
