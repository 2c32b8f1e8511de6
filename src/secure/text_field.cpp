/*
 * Two helpers for fixed-width text: one narrows a value to a field by cutting and then trimming,
 * the other copies into a char buffer that always ends terminated.
 */
#include "secure/text_field.h"

#include <algorithm>

namespace qorcat::secure {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

}  // namespace

std::string_view TrimmedField(std::string_view value, std::size_t width) {
  // Cutting comes before trimming: with width 4, "  abcdef" becomes "  ab", then "ab".
  value = value.substr(0, width);
  const std::size_t first = value.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = value.find_last_not_of(kWhiteSpace);
  return value.substr(first, last - first + 1);
}

void CopyTextCut(std::string_view text, std::span<char> buffer) {
  if (buffer.empty()) return;
  // The last byte is reserved: a 5-byte buffer takes at most 4 characters.
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(),
            '\0');
}

}  // namespace qorcat::secure
