/*
 * Writes texts into caller buffers with a terminating zero, refusing a text that does not fit
 * whole rather than truncating it.
 */
#include "framing/caller_text.h"

#include <algorithm>

#include "qorcatssl.h"

namespace qorcat::framing {

int RefuseWithEmptyText(int failure, char* out, int size) noexcept {
  if (out != nullptr && size >= 1) out[0] = '\0';
  return failure;
}

int PutCallerText(std::string_view text, char* out, int size) noexcept {
  if (out == nullptr || size < 1) return QORCAT_BAD_ARGUMENT;
  // The zero needs a byte too: size 5 holds at most four characters.
  if (text.size() >= static_cast<std::size_t>(size)) {
    return RefuseWithEmptyText(QORCAT_DOES_NOT_FIT, out, size);
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = '\0';
  return static_cast<int>(text.size());
}

}  // namespace qorcat::framing
