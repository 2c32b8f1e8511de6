#include "secure/setup_request.h"

#include <span>

#include "framing/bounded_writer.h"
#include "framing/message_layout.h"
#include "framing/message_stamp.h"
#include "secure/secure_texts.h"
#include "secure/text_field.h"

namespace qorcat::secure {
namespace {

using RequestWriter = framing::BoundedWriter<std::uint8_t>;

// The field rule: value cut to width, trimmed, padded back to width; after
// an FS.
void PutSeparatedField(RequestWriter& writer, std::string_view value,
                       std::size_t width) {
  writer.Put(framing::kFs);
  writer.Padded(TrimmedField(value, width), width);
}

}  // namespace

std::size_t BuildSetupRequest(const SetupTexts& texts,
                              SetupRequestBuffer& request) {
  request.fill(0);
  const std::string_view firstId =
      TrimmedField(texts.firstId, kIdentifierWidth);

  RequestWriter writer(request);
  writer.Put(framing::kStx);
  // The length digits are written when the message is completed.
  writer.MoveTo(framing::kLengthOffset + 2);
  writer.Text(firstId);
  writer.Text(kSetupHeaderText);
  writer.Text(kSetupTransactionCode);
  writer.Text(kSetupShortCode);
  writer.Bytes(kSetupSecondLength);
  writer.Put(framing::kFs);
  writer.Text(kSetupDataType);
  writer.Put(framing::kFs);
  writer.Text(firstId);
  PutSeparatedField(writer, texts.secondId, kIdentifierWidth);
  PutSeparatedField(writer, texts.company, kCompanyWidth);
  PutSeparatedField(writer, texts.readerInfo, kReaderInfoWidth);
  PutSeparatedField(writer, texts.moduleVersion, kModuleVersionWidth);
  PutSeparatedField(writer, texts.libraryVersion, kLibraryVersionWidth);
  // Always fits: the request is at most 119 bytes.
  return framing::CompleteMessage(request, writer.position()).value_or(0);
}

std::array<framing::HiddenRange, 3> IdentifierRanges(
    std::size_t requestLength) {
  // The request's length is 99 + 2L for a first identifier of L bytes.
  constexpr std::size_t kLengthWithoutIdentifiers = 99;
  constexpr std::size_t kFirstIdOffset = 3;
  // After the first copy: the fixed header (33 bytes), FS "H" FS.
  constexpr std::size_t kSecondCopyDistance = 36;
  const std::size_t firstLength =
      requestLength > kLengthWithoutIdentifiers
          ? (requestLength - kLengthWithoutIdentifiers) / 2
          : 0;
  const std::size_t secondCopy =
      kFirstIdOffset + firstLength + kSecondCopyDistance;
  return {{{kFirstIdOffset, firstLength},
           {secondCopy, firstLength},
           {secondCopy + firstLength + 1, kIdentifierWidth}}};
}

}  // namespace qorcat::secure
