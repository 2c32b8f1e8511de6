// Texts written into a caller's buffer at the C boundary: bounded by the
// size the caller states, always zero-terminated, never written past.
#pragma once

#include <string_view>

namespace qorcat::framing {

// Copies text and a terminating zero into out (size bytes). Returns
// text's length; QORCAT_BAD_ARGUMENT for a null out or a size below 1,
// QORCAT_DOES_NOT_FIT (out then holds an empty text) when text and its
// zero need more than size bytes.
int PutCallerText(std::string_view text, char* out, int size) noexcept;

// Returns failure after leaving an empty text in out, when out can hold
// one; for the helpers' refusals.
int RefuseWithEmptyText(int failure, char* out, int size) noexcept;

}  // namespace qorcat::framing
