#include "framing/message_builder.h"

#include "framing/bounded_writer.h"
#include "framing/message_layout.h"
#include "framing/message_stamp.h"

namespace qorcat::framing {
namespace {

// STX and the header texts; the two lengths are left for the completion.
void PutHeader(BoundedWriter<std::uint8_t>& writer,
               const MessageHeader& fields) {
  writer.Put(kStx);
  writer.MoveTo(kTerminalIdOffset);
  writer.Padded(fields.terminalId, kTerminalIdSize);
  writer.Put(static_cast<std::uint8_t>(fields.indicator));
  writer.Padded({}, kFurtherHeaderSize);
  writer.Padded(fields.serial, kSerialSize);
  writer.Padded(fields.transactionCode, kTransactionCodeSize);
  writer.Padded(fields.shortCode, kShortCodeSize);
}

}  // namespace

std::optional<std::size_t> BuildMessage(
    std::span<std::uint8_t> buffer, const MessageHeader& header,
    std::span<const std::string_view> fields) {
  // ETX follows the FS at offset 44, the fields and the FS between them.
  std::size_t etxOffset = kDataAreaOffset + 1;
  for (const auto field : fields) etxOffset += field.size();
  if (!fields.empty()) etxOffset += fields.size() - 1;
  if (etxOffset + 1 + kCrcSize > buffer.size()) return std::nullopt;

  BoundedWriter<std::uint8_t> writer(buffer);
  PutHeader(writer, header);
  writer.MoveTo(kDataAreaOffset);
  writer.Put(kFs);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) writer.Put(kFs);
    writer.Text(fields[i]);
  }
  StoreSecondLength(buffer, etxOffset);
  return CompleteMessage(buffer, etxOffset);
}

}  // namespace qorcat::framing
