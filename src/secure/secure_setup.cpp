#include "secure/secure_setup.h"

#include <span>
#include <vector>

#include "config/library_config.h"
#include "dialog/transaction_dialog.h"
#include "framing/text_up_to_zero.h"
#include "qorcatssl.h"
#include "secure/card_reader_bridge.h"
#include "secure/secure_texts.h"
#include "secure/text_field.h"
#include "trace/call_trace.h"

namespace qorcat::secure {

namespace {

// The host's answer, its reader keys and the place of the first
// identifier in its header shown only as their length.
void TraceSetupResponse(trace::CallTrace& callTrace,
                        const SetupResponseBuffer& response,
                        const framing::HiddenRange& firstIdRange) noexcept {
  const std::size_t received = callTrace.LastResponseBytes();
  if (received == 0) return;
  const auto bytes = std::span(response).first(received);
  try {
    std::vector<framing::HiddenRange> hidden = ReaderKeyRanges(bytes);
    hidden.push_back(firstIdRange);
    callTrace.Message("setup response", bytes, trace::MessageForm::kMessage,
                      hidden);
  } catch (...) {
    // Without memory for the ranges the keys could not be hidden: the
    // response stays out of the trace, and the setup goes on.
    callTrace.Note("setup response: not shown (out of memory)");
  }
}

// Which card-reader file the setup loaded, so support can tell a reader
// from the wrong folder.
void TraceReaderLibrary(trace::CallTrace& callTrace,
                        const ReaderLibrary& reader) noexcept {
  if (!callTrace.On()) return;
  try {
    callTrace.Note(reader.loadedFrom.empty()
                       ? "card reader: " + reader.file + " (not loaded)"
                       : "card reader: loaded " + reader.loadedFrom);
  } catch (...) {
    // No memory for the line: the trace goes without it.
  }
}

}  // namespace

int SetupExchange(dialog::TransactionDialog& dialog, const SetupTexts& texts,
                  SetupResponseBuffer& response) {
  SetupRequestBuffer request{};
  const std::size_t length = BuildSetupRequest(texts, request);
  const auto message = std::span(request).first(length);
  const auto identifiers = IdentifierRanges(length);
  trace::CallTrace& callTrace = dialog.Trace();
  if (callTrace.On()) {
    callTrace.HideIdentifier(TrimmedField(texts.firstId, kIdentifierWidth));
    callTrace.HideIdentifier(TrimmedField(texts.secondId, kIdentifierWidth));
    callTrace.Message("setup request", message, trace::MessageForm::kMessage,
                      identifiers);
  }
  const int result = dialog.HostExchange(
      dialog.PortOf(dialog::CallPort::kSecureModule), message, {},
      std::span(response).first<transport::kResponseSize>(), "setup");
  TraceSetupResponse(callTrace, response, identifiers[0]);
  return result;
}

int SecureSetup(dialog::TransactionDialog& dialog, const char* firstId,
                const char* secondId) {
  const std::string_view first =
      framing::TextUpToZero(firstId, kIdentifierWidth);
  const std::string_view second =
      framing::TextUpToZero(secondId, kIdentifierWidth);
  auto reader = ReaderLibraryFor(dialog.Installation().cardReaderLibrary);
  if (!reader) return QORCAT_READER_FAILED;
  ReaderInfoBuffer info{};
  const int read = ReadReaderInfo(*reader, first, info);
  TraceReaderLibrary(dialog.Trace(), *reader);
  if (read != QORCAT_OK) return QORCAT_READER_FAILED;

  SetupResponseBuffer response{};
  const SetupTexts texts{first,
                         second,
                         kCompanyText,
                         ReaderInfoText(info),
                         config::kModuleVersion,
                         config::kLibraryVersion};
  if (SetupExchange(dialog, texts, response) != QORCAT_OK) {
    return QORCAT_SETUP_EXCHANGE_FAILED;
  }
  return UpdateReader(*reader, first, ExtractUpdateFields(response));
}

}  // namespace qorcat::secure
