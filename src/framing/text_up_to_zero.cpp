/*
 * Finds the text in a range up to its first zero byte. The results are views into the caller's
 * memory, so each one lives only as long as that memory.
 */
#include "framing/text_up_to_zero.h"

#include <algorithm>

namespace qorcat::framing {

std::string_view TextUpToZero(std::span<const std::uint8_t> bytes) {
  const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  // With no zero byte, find returns end and the whole range becomes the text.
  return {reinterpret_cast<const char*>(bytes.data()),
          static_cast<std::size_t>(zero - bytes.begin())};
}

std::string_view TextUpToZero(std::span<const char> chars) {
  const auto zero = std::find(chars.begin(), chars.end(), '\0');
  return {chars.data(), static_cast<std::size_t>(zero - chars.begin())};
}

std::string_view TextUpToZero(std::span<const std::uint8_t> bytes,
                              std::size_t offset, std::size_t maxLength) {
  // This check runs before the subtraction below so that bytes.size() - offset cannot wrap.
  if (offset >= bytes.size()) return {};
  // maxLength defaults to dynamic_extent, so by default min leaves everything after offset.
  const std::size_t length = std::min(maxLength, bytes.size() - offset);
  return TextUpToZero(bytes.subspan(offset, length));
}

std::string_view TextUpToZero(const char* text, std::size_t maxLength) {
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length < maxLength && text[length] != '\0') ++length;
  return {text, length};
}

}  // namespace qorcat::framing
