/*
 * Lays out a request in a caller's buffer. PutHeader fills the fixed header, and BuildMessage
 * writes FS-separated fields after it. CompleteMessage then closes the message and gives its total
 * length, which is stored as BCD before StampCrc stamps the first total bytes. Nothing is written
 * when the fields cannot fit.
 */
#include "approval/message_builder.h"

#include <algorithm>

#include "approval/bcd.h"
#include "approval/message_layout.h"
#include "approval/stamp_request.h"

namespace qorcat::approval {
namespace {

constexpr std::size_t kFurtherHeaderOffset = 12;
constexpr std::size_t kFurtherHeaderSize = 16;
constexpr std::size_t kShortCodeSize = 2;

// Writes text at offset, cut to width and padded with spaces.
void PutPadded(std::span<std::uint8_t> header, std::size_t offset,
               std::size_t width, std::string_view text) {
  const auto place = header.subspan(offset, width);
  std::fill(place.begin(), place.end(), std::uint8_t{' '});
  // With width 4, "12" becomes "12" plus two spaces, and "123456" is cut to "1234".
  const std::size_t n = std::min(width, text.size());
  std::copy_n(text.begin(), n, place.begin());
}

void PutHeader(std::span<std::uint8_t> header, const MessageHeader& fields) {
  header[0] = kStx;
  PutPadded(header, kTerminalIdOffset, kTerminalIdSize, fields.terminalId);
  header[kTerminalIdOffset + kTerminalIdSize] =
      static_cast<std::uint8_t>(fields.indicator);
  // An empty text copies nothing, so these 16 bytes end up all spaces.
  PutPadded(header, kFurtherHeaderOffset, kFurtherHeaderSize, {});
  PutPadded(header, kSerialOffset, kSerialSize, fields.serial);
  PutPadded(header, kTransactionCodeOffset, kTransactionCodeSize,
            fields.transactionCode);
  PutPadded(header, kShortCodeOffset, kShortCodeSize, fields.shortCode);
}

}  // namespace

std::optional<std::size_t> BuildMessage(
    std::span<std::uint8_t> buffer, const MessageHeader& header,
    std::span<const std::string_view> fields) {
  // ETX follows the FS at offset 44, the fields and the FS between them.
  std::size_t etxOffset = kDataAreaOffset + 1;
  for (const auto field : fields) etxOffset += field.size();
  if (!fields.empty()) etxOffset += fields.size() - 1;
  // Fields "AB" and "C" give kDataAreaOffset + 1 + 3 + 1, and the buffer must hold that plus one
  // byte and kCrcSize. The check comes before any write, so a buffer that is too short is left
  // untouched.
  if (etxOffset + 1 + kCrcSize > buffer.size()) return std::nullopt;

  PutHeader(buffer, header);
  buffer[kDataAreaOffset] = kFs;
  std::size_t cursor = kDataAreaOffset + 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) buffer[cursor++] = kFs;
    cursor = static_cast<std::size_t>(
        std::copy(fields[i].begin(), fields[i].end(),
                  buffer.begin() + static_cast<std::ptrdiff_t>(cursor)) -
        buffer.begin());
  }
  const auto total = CompleteMessage(buffer, cursor);
  if (!total) return std::nullopt;
  // Stored before StampCrc runs, so the stamp is taken over the final length bytes.
  StoreBcdLength(static_cast<int>(*total - kSecondLengthDifference),
                 buffer.subspan(kSecondLengthOffset).first<2>());
  StampCrc(buffer.first(*total));
  return total;
}

}  // namespace qorcat::approval
