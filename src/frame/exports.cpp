// The library's C boundary: each export runs exactly one worker through
// GuardedCall and returns its result unchanged. The VB_ twins share the
// plain functions' workers.
#include "approval/owed/send_owed_reversals.h"
#include "approval/run_approval.h"
#include "dialog/transaction_dialog.h"
#include "frame/dialog_call.h"
#include "frame/guarded_call.h"
#include "platform/notice.h"
#include "qorcatssl.h"
#include "rules/rule_download.h"
#include "secure/secure_setup.h"

namespace {

using qorcat::approval::ApprovalCall;
using qorcat::approval::ApprovalKind;
using qorcat::dialog::CallPort;
using qorcat::dialog::TransactionDialog;
using qorcat::frame::DialogCall;
using qorcat::frame::GuardedCall;
using qorcat::rules::RuleDownloadCall;

// exportName is the name the caller used, for the trace.
int Approval(const char* exportName, const ApprovalCall& call) {
  // The dialog, including the reading of settings, is made inside GuardedCall's callable.
  return GuardedCall([&] {
    // QORCAT_NO_CONNECTION is returned when a setting does not parse, which is a result that means
    // nothing was sent.
    return DialogCall(exportName, CallPort::kApproval, QORCAT_NO_CONNECTION,
                      [&](TransactionDialog& dialog) {
                        return qorcat::approval::RunApproval(dialog, call);
                      });
  });
}

// This is the same approval worker, on the secure-module port and told its kind through
// ApprovalKind::kSecureModule.
int H2Approval(const char* exportName, const ApprovalCall& call) {
  return GuardedCall([&] {
    return DialogCall(exportName, CallPort::kSecureModule, QORCAT_NO_CONNECTION,
                      [&](TransactionDialog& dialog) {
                        return qorcat::approval::RunApproval(
                            dialog, call, ApprovalKind::kSecureModule);
                      });
  });
}

// A null firstId or secondId is taken as an empty text (a Visual Basic
// caller passes vbNullString that way).
int SecureSetup(const char* exportName, const char* firstId,
                const char* secondId) {
  return GuardedCall([&] {
    // Here unusable settings give QORCAT_SETUP_EXCHANGE_FAILED instead of QORCAT_NO_CONNECTION.
    return DialogCall(
        exportName, CallPort::kSecureModule, QORCAT_SETUP_EXCHANGE_FAILED,
        [&](TransactionDialog& dialog) {
          return qorcat::secure::SecureSetup(dialog, firstId, secondId);
        });
  });
}

// Rule downloads use the approval port.
int RuleDownload(const char* exportName, const RuleDownloadCall& call) {
  return GuardedCall([&] {
    return DialogCall(exportName, CallPort::kApproval, QORCAT_NO_CONNECTION,
                      [&](TransactionDialog& dialog) {
                        return qorcat::rules::RuleDownload(dialog, call);
                      });
  });
}

// stillOwed is -1 until the journal has been read.
int SendOwedReversals(const char* exportName, int* stillOwed) {
  // This is set before anything runs, so -1 remains when the worker never runs, for example when
  // settings are unusable.
  if (stillOwed != nullptr) *stillOwed = -1;
  return GuardedCall([&] {
    // kEachRecord names port 0 in the trace; each conversation uses the port of the record it
    // sends.
    return DialogCall(exportName, CallPort::kEachRecord, QORCAT_NO_CONNECTION,
                      [&](TransactionDialog& dialog) {
                        const auto outcome =
                            qorcat::approval::SendOwedReversals(dialog);
                        // Written only when the worker returns an outcome, with the count the
                        // worker reports.
                        if (stillOwed != nullptr) {
                          *stillOwed = outcome.stillOwed;
                        }
                        return outcome.result;
                      });
  });
}

}  // namespace

extern "C" {

// The C entry point passes the pointers and length through in an ApprovalCall; the name given here
// is the one the trace shows.
QORCAT_API int QORCAT_CDECL Qor_Approval(unsigned char* request,
                                         int requestLength,
                                         const char* signatureType,
                                         const unsigned char* signatureData,
                                         int signatureLength,
                                         unsigned char* response) {
  return Approval("Qor_Approval", {request, requestLength, signatureType,
                                   signatureData, signatureLength, response});
}

// This is the stdcall twin of Qor_Approval; it runs the same worker and differs only in the name
// traced.
QORCAT_API int QORCAT_STDCALL
VB_Qor_Approval(unsigned char* request, int requestLength,
                const char* signatureType, const unsigned char* signatureData,
                int signatureLength, unsigned char* response) {
  return Approval("VB_Qor_Approval",
                  {request, requestLength, signatureType, signatureData,
                   signatureLength, response});
}

// This is the secure-module approval with the cdecl convention.
QORCAT_API int QORCAT_CDECL H2_Qor_Approval(unsigned char* request,
                                            int requestLength,
                                            const char* signatureType,
                                            const unsigned char* signatureData,
                                            int signatureLength,
                                            unsigned char* response) {
  return H2Approval("H2_Qor_Approval",
                    {request, requestLength, signatureType, signatureData,
                     signatureLength, response});
}

// This is the stdcall twin of H2_Qor_Approval.
QORCAT_API int QORCAT_STDCALL VB_H2_Qor_Approval(
    unsigned char* request, int requestLength, const char* signatureType,
    const unsigned char* signatureData, int signatureLength,
    unsigned char* response) {
  return H2Approval("VB_H2_Qor_Approval",
                    {request, requestLength, signatureType, signatureData,
                     signatureLength, response});
}

// The third argument is unnamed and not used.
QORCAT_API int QORCAT_CDECL H2_Secure_Setup(const char* firstId,
                                            const char* secondId, const char*) {
  return SecureSetup("H2_Secure_Setup", firstId, secondId);
}

// This is the stdcall twin; its third argument is also ignored.
QORCAT_API int QORCAT_STDCALL VB_H2_Secure_Setup(const char* firstId,
                                                 const char* secondId,
                                                 const char*) {
  return SecureSetup("VB_H2_Secure_Setup", firstId, secondId);
}

// The directory and completion pointers are passed to the worker unchanged.
QORCAT_API int QORCAT_CDECL Qor_RuleDownload(unsigned char* request,
                                             int requestLength,
                                             const char* directory,
                                             unsigned char* completion) {
  return RuleDownload("Qor_RuleDownload",
                      {request, requestLength, directory, completion});
}

// This is the stdcall twin of Qor_RuleDownload.
QORCAT_API int QORCAT_STDCALL VB_Qor_RuleDownload(unsigned char* request,
                                                  int requestLength,
                                                  const char* directory,
                                                  unsigned char* completion) {
  return RuleDownload("VB_Qor_RuleDownload",
                      {request, requestLength, directory, completion});
}

// Sets where later notices go; no dialog or GuardedCall is involved.
QORCAT_API void QORCAT_CDECL
QorCat_SetNoticeHandler(QorCatNoticeHandler handler, void* context) {
  qorcat::platform::SetNoticeHandler(handler, context);
}

// Reports through stillOwed how many reversals remain owed, or -1 if the journal was not read.
QORCAT_API int QORCAT_CDECL QorCat_SendOwedReversals(int* stillOwed) {
  return SendOwedReversals("QorCat_SendOwedReversals", stillOwed);
}

// This is the stdcall twin of QorCat_SendOwedReversals.
QORCAT_API int QORCAT_STDCALL VB_QorCat_SendOwedReversals(int* stillOwed) {
  return SendOwedReversals("VB_QorCat_SendOwedReversals", stillOwed);
}

}  // extern "C"
