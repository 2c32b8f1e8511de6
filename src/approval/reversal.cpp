#include "approval/reversal.h"

#include <algorithm>

#include "approval/bcd.h"
#include "approval/message_layout.h"
#include "approval/stamp_request.h"

namespace qorcat::approval {
namespace {

constexpr char kReversalMark = '!';
constexpr std::string_view kReversalTransactionCode = "R2      ";
constexpr std::string_view kReversalShortCode = "R2";
constexpr char kReversalIndicator = 'N';
constexpr std::size_t kIndicatorOffset = 11;
constexpr std::size_t kCopiedHeaderSize = 32;  // offsets 0-31
// Bytes of a reversal other than the account text and field 5.
constexpr std::size_t kReversalFixedSize = 64;
constexpr std::size_t kReversalVariableRoom =
    kReversalBufferSize - kReversalFixedSize;
constexpr std::size_t kSecondLengthBase = 38;  // second length = E - 38

// The transaction code as text: offsets 32-39 up to the first zero byte.
std::string_view TransactionCode(std::span<const std::uint8_t> request) {
  const auto code =
      request.subspan(kTransactionCodeOffset, kTransactionCodeSize);
  const auto zero = std::find(code.begin(), code.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(code.data()),
          static_cast<std::size_t>(zero - code.begin())};
}

// Appends bytes at cursor and returns the new cursor.
std::size_t Put(ReversalBuffer& buffer, std::size_t cursor,
                std::string_view text) {
  std::copy(text.begin(), text.end(),
            buffer.begin() + static_cast<std::ptrdiff_t>(cursor));
  return cursor + text.size();
}

std::size_t PutByte(ReversalBuffer& buffer, std::size_t cursor,
                    std::uint8_t byte) {
  buffer[cursor] = byte;
  return cursor + 1;
}

std::string_view View(const std::array<char, 2>& code) {
  return {code.data(), code.size()};
}
std::string_view View(const SerialText& serial) {
  return {serial.data(), serial.size()};
}

}  // namespace

std::optional<ReversalCode> DecideReversal(
    std::span<const std::uint8_t> request) {
  // Each code found replaces the whole text by the code and the mark, so
  // the first code in table order wins. Kept in a fixed buffer: this runs
  // after the request went out and must not fail on memory.
  std::array<char, kTransactionCodeSize> storage{};
  const std::string_view code = TransactionCode(request);
  std::copy(code.begin(), code.end(), storage.begin());
  std::string_view text(storage.data(), code.size());
  for (const std::string_view candidate : kReversalCodes) {
    if (text.find(candidate) == std::string_view::npos) continue;
    storage = {candidate[0], candidate[1], kReversalMark};
    text = std::string_view(storage.data(), 3);
  }
  if (text.size() < 3 || text[2] != kReversalMark) return std::nullopt;
  return ReversalCode{text[0], text[1]};
}

std::size_t BuildReversal(std::span<const std::uint8_t> request,
                          const ReversalFields& fields,
                          ReversalBuffer& buffer) {
  buffer.fill(0);
  const std::string_view field5 =
      fields.field5.substr(0, kReversalVariableRoom);
  const std::string_view account =
      fields.accountText.substr(0, kReversalVariableRoom - field5.size());

  std::copy_n(request.begin(), kCopiedHeaderSize, buffer.begin());
  buffer[kIndicatorOffset] = kReversalIndicator;
  std::size_t cursor =
      Put(buffer, kTransactionCodeOffset, kReversalTransactionCode);
  cursor = Put(buffer, cursor, kReversalShortCode);
  cursor = PutByte(buffer, kDataAreaOffset, kFs);
  cursor = Put(buffer, cursor, View(fields.code));
  cursor = PutByte(buffer, cursor, kFs);
  cursor = Put(buffer, cursor, View(fields.approvalSerial));
  cursor = PutByte(buffer, cursor, kFs);
  cursor = Put(buffer, cursor, account);
  cursor = PutByte(buffer, cursor, kFs);
  cursor = Put(buffer, cursor, field5);
  cursor = PutByte(buffer, cursor, kFs);
  const std::size_t etx = Put(buffer, cursor, fields.date.view());

  StoreBcdLength(static_cast<int>(etx - kSecondLengthBase),
                 std::span(buffer).subspan(kSecondLengthOffset).first<2>());
  // Always fits: the variable parts were cut to the room the buffer has.
  return CompleteMessage(buffer, etx).value_or(0);
}

}  // namespace qorcat::approval
