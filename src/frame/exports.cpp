// The library's C boundary: each export runs exactly one worker through
// GuardedCall and returns its result unchanged. The VB_ twins share the
// plain functions' workers.
#include "approval/owed/send_owed_reversals.h"
#include "approval/run_approval.h"
#include "frame/guarded_call.h"
#include "platform/notice.h"
#include "qorcatssl.h"
#include "rules/rule_download.h"
#include "secure/secure_setup.h"

namespace {

using qorcat::approval::ApprovalCall;
using qorcat::frame::GuardedCall;
using qorcat::rules::RuleDownloadCall;

int Approval(const ApprovalCall& call) {
  return GuardedCall([&] { return qorcat::approval::RunApproval(call); });
}

int H2Approval(const ApprovalCall& call) {
  return GuardedCall([&] { return qorcat::approval::RunH2Approval(call); });
}

// A null firstId or secondId is taken as an empty text (a Visual Basic
// caller passes vbNullString that way).
int SecureSetup(const char* firstId, const char* secondId) {
  return GuardedCall(
      [&] { return qorcat::secure::SecureSetup(firstId, secondId); });
}

int RuleDownload(const RuleDownloadCall& call) {
  return GuardedCall([&] { return qorcat::rules::RuleDownload(call); });
}

int SendOwedReversals(int* stillOwed) {
  return GuardedCall(
      [&] { return qorcat::approval::SendOwedReversals(stillOwed); });
}

}  // namespace

extern "C" {

QORCAT_API int QORCAT_CDECL Qor_Approval(unsigned char* request,
                                         int requestLength,
                                         const char* signatureType,
                                         const unsigned char* signatureData,
                                         int signatureLength,
                                         unsigned char* response) {
  return Approval({request, requestLength, signatureType, signatureData,
                   signatureLength, response});
}

QORCAT_API int QORCAT_STDCALL
VB_Qor_Approval(unsigned char* request, int requestLength,
                const char* signatureType, const unsigned char* signatureData,
                int signatureLength, unsigned char* response) {
  return Approval({request, requestLength, signatureType, signatureData,
                   signatureLength, response});
}

QORCAT_API int QORCAT_CDECL H2_Qor_Approval(unsigned char* request,
                                            int requestLength,
                                            const char* signatureType,
                                            const unsigned char* signatureData,
                                            int signatureLength,
                                            unsigned char* response) {
  return H2Approval({request, requestLength, signatureType, signatureData,
                     signatureLength, response});
}

QORCAT_API int QORCAT_STDCALL VB_H2_Qor_Approval(
    unsigned char* request, int requestLength, const char* signatureType,
    const unsigned char* signatureData, int signatureLength,
    unsigned char* response) {
  return H2Approval({request, requestLength, signatureType, signatureData,
                     signatureLength, response});
}

QORCAT_API int QORCAT_CDECL H2_Secure_Setup(const char* firstId,
                                            const char* secondId, const char*) {
  return SecureSetup(firstId, secondId);
}

QORCAT_API int QORCAT_STDCALL VB_H2_Secure_Setup(const char* firstId,
                                                 const char* secondId,
                                                 const char*) {
  return SecureSetup(firstId, secondId);
}

QORCAT_API int QORCAT_CDECL Qor_RuleDownload(unsigned char* request,
                                             int requestLength,
                                             const char* directory,
                                             unsigned char* completion) {
  return RuleDownload({request, requestLength, directory, completion});
}

QORCAT_API int QORCAT_STDCALL VB_Qor_RuleDownload(unsigned char* request,
                                                  int requestLength,
                                                  const char* directory,
                                                  unsigned char* completion) {
  return RuleDownload({request, requestLength, directory, completion});
}

QORCAT_API void QORCAT_CDECL
QorCat_SetNoticeHandler(QorCatNoticeHandler handler, void* context) {
  qorcat::platform::SetNoticeHandler(handler, context);
}

QORCAT_API int QORCAT_CDECL QorCat_SendOwedReversals(int* stillOwed) {
  return SendOwedReversals(stillOwed);
}

QORCAT_API int QORCAT_STDCALL VB_QorCat_SendOwedReversals(int* stillOwed) {
  return SendOwedReversals(stillOwed);
}

}  // extern "C"
