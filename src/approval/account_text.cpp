/*
 * Cuts the account text out of a card field: BeforeEquals takes the run between the first
 * character and the first "=", and the two field-3 functions differ only in what they return when
 * there is no such run. The secure-module function finds its field through the request's second
 * length and cuts from position 5 instead.
 */
#include "approval/account_text.h"

#include <optional>

#include "framing/bcd.h"
#include "framing/data_field.h"
#include "framing/message_layout.h"
#include "framing/text_up_to_zero.h"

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
  // For "B1234=5678" equals is 5, giving substr(1, 4) = "1234"; for "B=" the result is an empty
  // view that is still present.
  return field.substr(1, equals - 1);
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
  if (request.size() < framing::kDataAreaOffset) return {};
  const int secondLength = framing::ReadBcdLength(
      request.subspan(framing::kSecondLengthOffset).first<2>());
  const std::string_view area = framing::TextUpToZero(
      request, kSecondAreaBase + static_cast<std::size_t>(secondLength));
  const std::string_view field = framing::FieldOfText(area, kSecondAreaField);
  const std::size_t equals = field.find('=');
  if (equals == std::string_view::npos || equals == 0) return field;
  // An "=" at positions 1 to 5 leaves nothing from position 5 onward, so the result is empty; with
  // "=" at 9 the result is positions 5 to 8.
  if (equals <= kSecondAreaAccountStart) return {};
  return field.substr(kSecondAreaAccountStart,
                      equals - kSecondAreaAccountStart);
}

}  // namespace qorcat::approval
