#include "approval/account_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "approval/bcd.h"
#include "approval/data_field.h"
#include "approval/message_layout.h"

namespace qorcat::approval {
namespace {

constexpr std::size_t kSecondAreaBase = 39;
constexpr int kSecondAreaField = 4;
constexpr std::size_t kSecondAreaAccountStart = 5;

// The characters after the first, up to the first "="; nothing when there
// is no "=" after the first character.
std::optional<std::string_view> BeforeEquals(std::string_view field) {
  const std::size_t equals = field.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  return field.substr(1, equals - 1);
}

// Text from offset up to the first zero byte or the end of the bytes.
std::string_view TextAt(std::span<const std::uint8_t> bytes,
                        std::size_t offset) {
  if (offset >= bytes.size()) return {};
  const auto rest = bytes.subspan(offset);
  const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(rest.data()),
          static_cast<std::size_t>(zero - rest.begin())};
}

}  // namespace

std::string_view HeaderAccountText(std::string_view field3) {
  return BeforeEquals(field3).value_or(std::string_view());
}

std::string_view ReversalAccountText(std::string_view field3) {
  return BeforeEquals(field3).value_or(field3);
}

std::string_view SecureModuleAccountText(
    std::span<const std::uint8_t> request) {
  if (request.size() < kDataAreaOffset) return {};
  const int secondLength =
      ReadBcdLength(request.subspan(kSecondLengthOffset).first<2>());
  const std::string_view area =
      TextAt(request, kSecondAreaBase + static_cast<std::size_t>(secondLength));
  const std::string_view field = FieldOfText(area, kSecondAreaField);
  const std::size_t equals = field.find('=');
  if (equals == std::string_view::npos || equals == 0) return field;
  if (equals <= kSecondAreaAccountStart) return {};
  return field.substr(kSecondAreaAccountStart,
                      equals - kSecondAreaAccountStart);
}

DateText ShortDate(int year, int month, int day) {
  char full[32];
  std::snprintf(full, sizeof full, "%04d%02d%02d", year, month, day);
  DateText date{};
  std::copy_n(full + 2, sizeof date.digits, date.digits);
  return date;
}

}  // namespace qorcat::approval
