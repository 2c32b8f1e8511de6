#include "secure/setup_request.h"

#include <algorithm>
#include <span>

#include "approval/bcd.h"
#include "approval/crc16.h"
#include "approval/message_layout.h"
#include "secure/secure_texts.h"
#include "secure/text_field.h"

namespace qorcat::secure {
namespace {

// Appends bytes to a buffer; nothing is ever written past its end.
class RequestWriter {
 public:
  explicit RequestWriter(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  void Byte(std::uint8_t byte) {
    if (position_ < buffer_.size()) buffer_[position_++] = byte;
  }
  void Bytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) Byte(byte);
  }
  void Text(std::string_view text) {
    for (const char c : text) Byte(static_cast<std::uint8_t>(c));
  }
  // The field rule: value cut to width, trimmed, padded back to width.
  void Field(std::string_view value, std::size_t width) {
    const std::string_view text = TrimmedField(value, width);
    Text(text);
    for (std::size_t i = text.size(); i < width; ++i) Byte(' ');
  }
  void SeparatedField(std::string_view value, std::size_t width) {
    Byte(approval::kFs);
    Field(value, width);
  }

  std::size_t size() const { return position_; }

 private:
  std::span<std::uint8_t> buffer_;
  std::size_t position_ = 0;
};

}  // namespace

std::size_t BuildSetupRequest(const SetupTexts& texts,
                              SetupRequestBuffer& request) {
  request.fill(0);
  const std::string_view firstId =
      TrimmedField(texts.firstId, kIdentifierWidth);

  RequestWriter writer(request);
  writer.Byte(approval::kStx);
  writer.Byte(0);  // the length digits, written once the length is known
  writer.Byte(0);
  writer.Text(firstId);
  writer.Text(kSetupHeaderText);
  writer.Text(kSetupTransactionCode);
  writer.Text(kSetupShortCode);
  writer.Bytes(kSetupSecondLength);
  writer.Byte(approval::kFs);
  writer.Text(kSetupDataType);
  writer.Byte(approval::kFs);
  writer.Text(firstId);
  writer.SeparatedField(texts.secondId, kIdentifierWidth);
  writer.SeparatedField(texts.company, kCompanyWidth);
  writer.SeparatedField(texts.readerInfo, kReaderInfoWidth);
  writer.SeparatedField(texts.moduleVersion, kModuleVersionWidth);
  writer.SeparatedField(texts.libraryVersion, kLibraryVersionWidth);
  writer.Byte(approval::kEtx);

  const std::size_t covered = writer.size();
  const std::size_t total = covered + approval::kCrcSize;
  approval::StoreBcdLength(
      static_cast<int>(total),
      std::span(request).subspan(approval::kLengthOffset).first<2>());
  approval::StoreCrc(approval::Crc16(std::span(request).first(covered)),
                     std::span(request).subspan(covered).first<2>());
  return total;
}

}  // namespace qorcat::secure
