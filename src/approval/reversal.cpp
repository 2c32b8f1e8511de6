#include "approval/reversal.h"

#include <algorithm>

#include "framing/bounded_writer.h"
#include "framing/message_layout.h"
#include "framing/message_stamp.h"
#include "framing/text_up_to_zero.h"

namespace qorcat::approval {
namespace {

using framing::kFs;

constexpr char kReversalMark = '!';
constexpr std::string_view kReversalTransactionCode = "R2      ";
constexpr std::string_view kReversalShortCode = "R2";
constexpr char kReversalIndicator = 'N';
constexpr std::size_t kCopiedHeaderSize = 32;  // offsets 0-31
// Bytes of a reversal other than the account text and field 5.
constexpr std::size_t kReversalFixedSize = 64;
constexpr std::size_t kReversalVariableRoom =
    kReversalBufferSize - kReversalFixedSize;

// The transaction code as text: offsets 32-39 up to the first zero byte.
std::string_view TransactionCode(std::span<const std::uint8_t> request) {
  return framing::TextUpToZero(request, framing::kTransactionCodeOffset,
                               framing::kTransactionCodeSize);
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
  std::array<char, framing::kTransactionCodeSize> storage{};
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

  framing::BoundedWriter<std::uint8_t> writer(buffer);
  writer.Bytes(request.first(kCopiedHeaderSize));
  writer.MoveTo(framing::kIndicatorOffset);
  writer.Put(kReversalIndicator);
  writer.MoveTo(framing::kTransactionCodeOffset);
  writer.Text(kReversalTransactionCode);
  writer.Text(kReversalShortCode);
  writer.MoveTo(framing::kDataAreaOffset);
  for (const std::string_view field :
       {View(fields.code), View(fields.approvalSerial), account, field5}) {
    writer.Put(kFs);
    writer.Text(field);
  }
  writer.Put(kFs);
  writer.Text(fields.date.view());
  const std::size_t etx = writer.position();

  framing::StoreSecondLength(buffer, etx);
  // Always fits: the variable parts were cut to the room the buffer has.
  return framing::CompleteMessage(buffer, etx).value_or(0);
}

}  // namespace qorcat::approval
