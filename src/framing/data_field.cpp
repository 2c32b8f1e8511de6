#include "framing/data_field.h"

#include "framing/message_layout.h"
#include "framing/text_up_to_zero.h"

namespace qorcat::framing {

std::string_view FieldOfText(std::string_view text, int k) {
  return FindFieldOfText(text, k).value_or(std::string_view{});
}

std::optional<std::string_view> FindFieldOfText(std::string_view text, int k) {
  if (k < 0) return std::nullopt;
  const char separator = static_cast<char>(kFs);
  std::size_t begin = 0;
  for (int field = 0; field < k; ++field) {
    const std::size_t fs = text.find(separator, begin);
    if (fs == std::string_view::npos) return std::nullopt;
    begin = fs + 1;
  }
  const std::size_t end = text.find(separator, begin);
  return text.substr(begin, end == std::string_view::npos ? end : end - begin);
}

std::string_view DataField(std::span<const std::uint8_t> message, int k) {
  std::string_view area = TextUpToZero(message, kDataAreaOffset);
  // The data area ends at ETX: the last field never takes the ETX and the
  // CRC after it.
  area = area.substr(0, area.find(static_cast<char>(kEtx)));
  return FieldOfText(area, k);
}

}  // namespace qorcat::framing
