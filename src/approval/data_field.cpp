/*
 * Splits text at FS bytes and returns field k, counted from 0; DataField takes the text from
 * kDataAreaOffset up to the first zero byte or the end of the message.
 */
#include "approval/data_field.h"

#include <algorithm>

#include "approval/message_layout.h"

namespace qorcat::approval {

std::string_view FieldOfText(std::string_view text, int k) {
  if (k < 0) return {};
  const char separator = static_cast<char>(kFs);
  std::size_t begin = 0;
  for (int field = 0; field < k; ++field) {
    const std::size_t fs = text.find(separator, begin);
    if (fs == std::string_view::npos) return {};
    begin = fs + 1;
  }
  const std::size_t end = text.find(separator, begin);
  // With "A", FS, "B", FS, "C": k 1 gives "B", k 2 runs to the end and gives "C", and k 3 finds
  // too few separators and gives empty.
  return text.substr(begin, end == std::string_view::npos ? end : end - begin);
}

std::string_view DataField(std::span<const std::uint8_t> message, int k) {
  // A message no longer than kDataAreaOffset has no data area.
  if (message.size() <= kDataAreaOffset) return {};
  const auto area = message.subspan(kDataAreaOffset);
  const auto zero = std::find(area.begin(), area.end(), std::uint8_t{0});
  const std::string_view text(reinterpret_cast<const char*>(area.data()),
                              static_cast<std::size_t>(zero - area.begin()));
  return FieldOfText(text, k);
}

}  // namespace qorcat::approval
