#include "approval/run_approval.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "approval/account_text.h"
#include "approval/approval_texts.h"
#include "approval/owed/record_owed_reversal.h"
#include "approval/reversal.h"
#include "approval/serial_draw.h"
#include "approval/signature_block.h"
#include "approval/signature_header.h"
#include "approval/stamp_request.h"
#include "dialog/transaction_dialog.h"
#include "framing/data_field.h"
#include "framing/message_layout.h"
#include "framing/message_stamp.h"
#include "platform/local_date.h"
#include "platform/private_profile.h"
#include "qorcatssl.h"
#include "trace/call_trace.h"

namespace qorcat::approval {
namespace {

using dialog::TransactionDialog;
using ResponseSpan = std::span<std::uint8_t, transport::kResponseSize>;

constexpr std::size_t kClearedResponseBytes = 4;

// The draw writes the number's successor while the connection pauses after
// its handshake, when the machine has little else to do, and the request
// waits until the successor is on disk.
transport::RequestGate StoreDuringPause(SerialDraw& draw) {
  return {[&draw] { draw.StartStoring(); }, [&draw] { return draw.Stored(); }};
}

bool HasSignature(const ApprovalCall& call) { return call.signatureLength > 0; }

// Why the call is refused (-30), or null when it is usable.
const char* RefusalOf(const ApprovalCall& call) {
  if (call.request == nullptr) return "the request pointer is null";
  if (!framing::IsUsableRequest(call.request, call.requestLength)) {
    return "the request length is outside 47..9999";
  }
  if (call.response == nullptr) return "the response pointer is null";
  if (HasSignature(call) &&
      (call.signatureType == nullptr || call.signatureData == nullptr)) {
    return "a signature length without its type or data";
  }
  return nullptr;
}

// Refused calls say why in the trace, as failures with a notice do there.
bool IsUsableCall(const ApprovalCall& call, trace::CallTrace& callTrace) {
  const char* refusal = RefusalOf(call);
  if (refusal == nullptr) return true;
  // Built in place: a refusal must not fail on memory.
  std::array<char, 96> line{};
  std::snprintf(line.data(), line.size(), "request refused: %s", refusal);
  callTrace.Note(line.data());
  return false;
}

DateText TodayText() {
  const platform::LocalDate today = platform::Today();
  return ShortDate(today.year, today.month, today.day);
}

std::string_view AccountTextFor(ApprovalKind kind,
                                std::span<const std::uint8_t> request) {
  return kind == ApprovalKind::kSecureModule
             ? SecureModuleAccountText(request)
             : ReversalAccountText(framing::DataField(request, 3));
}

int PortFor(const TransactionDialog& dialog, ApprovalKind kind) {
  return dialog.PortOf(kind == ApprovalKind::kSecureModule
                           ? dialog::CallPort::kSecureModule
                           : dialog::CallPort::kApproval);
}

using SignatureBlockBuffer =
    std::array<std::uint8_t, kSignatureBlockBufferSize>;

// Builds the signature block of a stamped request into block; returns its
// length, or a negative result after telling the operator.
int BuildSignatureTrailer(const TransactionDialog& dialog,
                          const ApprovalCall& call,
                          std::span<const std::uint8_t> request,
                          SignatureBlockBuffer& block) {
  const SignatureHeader header = ComposeSignatureHeader(request, TodayText());
  int blockLength = 0;
  const int built = BuildSignatureBlock(
      block, blockLength, std::span(header).first<kSignatureHeaderSize>(),
      *call.signatureType,
      {call.signatureData, static_cast<std::size_t>(call.signatureLength)});
  if (built >= 0) return blockLength;
  char text[64];
  std::snprintf(text, sizeof text, kSignatureDataErrorFormat, built);
  dialog.Notice(text);
  return built;
}

// The response as far as the last conversation's read delivered it.
void TraceResponse(trace::CallTrace& callTrace, std::string_view label,
                   ResponseSpan response) {
  const std::size_t received = callTrace.LastResponseBytes();
  if (received > 0) {
    callTrace.Message(label, response.first(received),
                      trace::MessageForm::kStream);
  }
}

void TraceSignatureBlock(trace::CallTrace& callTrace, const ApprovalCall& call,
                         int blockLength) {
  if (!callTrace.On() || blockLength <= 0) return;
  char line[64];
  std::snprintf(line, sizeof line, "signature block: type %c, %d bytes",
                *call.signatureType, blockLength);
  callTrace.Note(line);
}

void ClearResponseStart(ResponseSpan response) {
  std::fill_n(response.begin(), kClearedResponseBytes, std::uint8_t{0});
}

// Whether the journal kept the owed reversal, and as which record.
void NoteOwedReversal(trace::CallTrace& callTrace,
                      const OwedRecordOutcome& owed) {
  switch (owed.kept) {
    case OwedRecordOutcome::Kept::kJournalOff:
      callTrace.Note("owed reversal: not kept (the journal is off)");
      break;
    case OwedRecordOutcome::Kept::kKept:
      callTrace.Note("owed reversal: kept in the journal as record " +
                     std::to_string(owed.id));
      break;
    case OwedRecordOutcome::Kept::kNotKept:
      callTrace.Note("owed reversal: NOT kept in the journal (see notice)");
      break;
  }
}

void TraceOwedReversal(trace::CallTrace& callTrace,
                       const OwedRecordOutcome& owed) {
  if (!callTrace.On()) return;
  try {
    NoteOwedReversal(callTrace, owed);
  } catch (...) {
    // No memory for the line: the record goes without it.
  }
}

// The host that took the approval; the installation's first host when no
// host took any request (the record is then owed there).
std::string_view HostOfTheCall(const TransactionDialog& dialog) {
  if (!dialog.ChosenHost().empty()) return dialog.ChosenHost();
  return dialog.Installation().hosts.host;
}

// The request went out but the conversation did not complete: reverse it
// when its transaction code calls for it. The reversal takes a serial
// number of its own, written into the caller's request.
int ReverseIfNeeded(TransactionDialog& dialog, ApprovalKind kind,
                    const platform::PrivateProfile& profile,
                    std::span<std::uint8_t> request,
                    const SerialText& approvalSerial, ResponseSpan response) {
  const auto code = DecideReversal(request);
  if (!code) {
    ClearResponseStart(response);
    return QORCAT_INCOMPLETE_NOT_REVERSED;
  }
  SerialDraw draw(profile);
  const SerialText serial = FormatSerialNumber(draw.number());
  std::copy(serial.begin(), serial.end(),
            request.begin() + framing::kSerialOffset);

  ReversalBuffer reversal{};
  const ReversalFields fields{*code, approvalSerial,
                              AccountTextFor(kind, request),
                              framing::DataField(request, 5), TodayText()};
  const std::size_t length = BuildReversal(request, fields, reversal);
  const auto message = std::span<const std::uint8_t>(reversal).first(length);
  const int port = PortFor(dialog, kind);
  dialog.Trace().Message("reversal", message);
  // A reversal whose serial number is not on disk is not sent: the caller
  // learns that it is still owed.
  const int result = dialog.HostExchange(port, message, {}, response,
                                         "reversal", StoreDuringPause(draw));
  TraceResponse(dialog.Trace(), "response to the reversal", response);
  if (result == QORCAT_OK) return QORCAT_REVERSED;
  ClearResponseStart(response);
  const OwedRecordOutcome owed = RecordOwedReversal(
      dialog.Installation(), {HostOfTheCall(dialog), port, request,
                              approvalSerial, message, draw.Stored()});
  TraceOwedReversal(dialog.Trace(), owed);
  return QORCAT_REVERSAL_INCOMPLETE;
}

}  // namespace

int RunApproval(TransactionDialog& dialog, const ApprovalCall& call,
                ApprovalKind kind) {
  trace::CallTrace& callTrace = dialog.Trace();
  if (!IsUsableCall(call, callTrace)) return QORCAT_BAD_REQUEST;

  const std::span<std::uint8_t> request(
      call.request, static_cast<std::size_t>(call.requestLength));
  const ResponseSpan response(call.response, transport::kResponseSize);
  const platform::PrivateProfile profile(dialog.Installation().profilePath);
  // The serial number's successor is flushed to disk during the connection
  // set-up; the request goes out only once it is there. A flush that fails
  // ends the call with QORCAT_INTERNAL_FAILURE, nothing sent.
  SerialDraw draw(profile);
  const SerialText serial = StampRequest(request, draw.number());
  if (callTrace.On()) {
    callTrace.HideText(AccountTextFor(kind, request));
    callTrace.Message("request", request);
  }

  SignatureBlockBuffer block{};
  int blockLength = 0;
  if (HasSignature(call)) {
    blockLength = BuildSignatureTrailer(dialog, call, request, block);
    if (blockLength < 0) return QORCAT_SIGNATURE_FAILED;
    TraceSignatureBlock(callTrace, call, blockLength);
  }
  const int result =
      dialog.HostExchange(PortFor(dialog, kind), request,
                          std::span<const std::uint8_t>(block).first(
                              static_cast<std::size_t>(blockLength)),
                          response, "approval", StoreDuringPause(draw));
  TraceResponse(callTrace, "response", response);
  if (result != QORCAT_INCOMPLETE) return result;
  // The request went out, so its number is on disk; the draw lets go of
  // the profile before the reversal draws a number of its own.
  draw.Stored();
  try {
    return ReverseIfNeeded(dialog, kind, profile, request, serial, response);
  } catch (...) {
    // The host may hold the approval and no reversal went out: the caller
    // must learn that a reversal is still owed.
    ClearResponseStart(response);
    ReportUnrecordedReversal(dialog.Installation());
    return QORCAT_REVERSAL_INCOMPLETE;
  }
}

}  // namespace qorcat::approval
