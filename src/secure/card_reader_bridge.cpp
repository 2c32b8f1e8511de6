/*
 * Bridges to the card-reader library. The reader identifier is padded from the first identifier,
 * and the library file comes from the configured setting. Each step loads the library afresh,
 * looks up one entry point and calls it with zero-terminated buffers. A missing library or entry
 * point shows a notice and gives QORCAT_READER_FAILED.
 */
#include "secure/card_reader_bridge.h"

#include <algorithm>

#include "framing/text_up_to_zero.h"
#include "platform/dynamic_library.h"
#include "platform/notice.h"
#include "qorcatssl.h"
#include "secure/secure_texts.h"
#include "secure/text_field.h"

namespace qorcat::secure {

ReaderIdBuffer MakeReaderId(std::string_view firstId) {
  ReaderIdBuffer readerId{};
  // "ABC" becomes "ABC" and seven spaces, and anything past 10 characters is cut; the zero after
  // them comes from the value-initialized buffer.
  const std::string_view text = firstId.substr(0, kReaderIdLength);
  const auto end = std::copy(text.begin(), text.end(), readerId.begin());
  std::fill(end, readerId.begin() + kReaderIdLength, ' ');
  return readerId;
}

std::optional<ReaderLibrary> ReaderLibraryFor(std::string_view configured) {
  if (configured.empty()) return ReaderLibrary{kCardReaderLibraryFile, {}};
  if (platform::IsFullPath(configured)) {
    return ReaderLibrary{std::string(configured), {}};
  }
  // The notice ends with the rejected setting as configured.
  platform::ShowNotice(
      std::string(kReaderLibraryNotFullPathText).append(configured));
  return std::nullopt;
}

int ReadReaderInfo(ReaderLibrary& reader, std::string_view firstId,
                   ReaderInfoBuffer& info) {
  const ReaderIdBuffer readerId = MakeReaderId(firstId);
  // Zeroed before loading, so every failure leaves empty text behind.
  info.fill('\0');
  const platform::DynamicLibrary library(reader.file.c_str());
  if (!library.IsLoaded()) {
    platform::ShowNotice(kReaderLibraryMissingText);
    return QORCAT_READER_FAILED;
  }
  // Recorded before the entry lookup, so the trace names the file even when MsrGetInfo is missing.
  reader.loadedFrom = library.LoadedFile();
  auto* getInfo = library.Find<MsrGetInfoFunction>(kGetInfoEntryName);
  if (getInfo == nullptr) {
    platform::ShowNotice(kGetInfoMissingText);
    return QORCAT_READER_FAILED;
  }
  getInfo(kFunctionCode, readerId.data(), info.data());
  return QORCAT_OK;
}

std::string_view ReaderInfoText(const ReaderInfoBuffer& info) {
  // Stops at the first zero within the buffer, so a library that leaves no zero is still read no
  // further.
  return framing::TextUpToZero(info);
}

int UpdateReader(const ReaderLibrary& reader, std::string_view firstId,
                 const UpdateFields& fields) {
  const platform::DynamicLibrary library(reader.file.c_str());
  if (!library.IsLoaded()) {
    platform::ShowNotice(kReaderLibraryMissingText);
    return QORCAT_READER_FAILED;
  }
  auto* infoUpdate = library.Find<MsrInfoUpdateFunction>(kInfoUpdateEntryName);
  if (infoUpdate == nullptr) {
    platform::ShowNotice(kInfoUpdateMissingText);
    return QORCAT_READER_FAILED;
  }
  const ReaderIdBuffer readerId = MakeReaderId(firstId);
  const int updated = infoUpdate(
      kFunctionCode, fields.field3.data(), fields.field4.data(),
      fields.field5.data(), readerId.data(), fields.field6.data(), kUpdateMode);
  // Any nonzero result counts as a refused update.
  return updated == 0 ? QORCAT_OK : QORCAT_READER_UPDATE_FAILED;
}

}  // namespace qorcat::secure
