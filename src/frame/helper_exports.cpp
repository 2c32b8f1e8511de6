// The helper exports: the version, result texts, and building and reading
// host messages. Unlike the conversation exports they take no call lock
// and touch no socket or file; each forwards to its framing worker, which
// checks the caller's pointers and sizes and never throws.
#include "config/library_config.h"
#include "framing/caller_message.h"
#include "framing/caller_text.h"
#include "framing/result_text.h"
#include "qorcatssl.h"

namespace {

using qorcat::framing::CallerMessageTexts;

int Version(char* out, int size) noexcept {
  return qorcat::framing::PutCallerText(qorcat::config::kLibraryVersion, out,
                                        size);
}

int ResultText(int result, char* out, int size) noexcept {
  return qorcat::framing::PutCallerText(qorcat::framing::ResultText(result),
                                        out, size);
}

}  // namespace

extern "C" {

QORCAT_API int QORCAT_CDECL QorCat_Version(char* out, int size) {
  return Version(out, size);
}

QORCAT_API int QORCAT_STDCALL VB_QorCat_Version(char* out, int size) {
  return Version(out, size);
}

QORCAT_API int QORCAT_CDECL QorCat_ResultText(int result, char* out, int size) {
  return ResultText(result, out, size);
}

QORCAT_API int QORCAT_STDCALL VB_QorCat_ResultText(int result, char* out,
                                                   int size) {
  return ResultText(result, out, size);
}

QORCAT_API int QORCAT_CDECL QorCat_BuildMessage(
    const char* terminalId, const char* transactionCode, const char* shortCode,
    const char* dataFields, unsigned char* message, int size) {
  return qorcat::framing::BuildCallerMessage(
      CallerMessageTexts{terminalId, transactionCode, shortCode, dataFields},
      message, size);
}

QORCAT_API int QORCAT_STDCALL VB_QorCat_BuildMessage(
    const char* terminalId, const char* transactionCode, const char* shortCode,
    const char* dataFields, unsigned char* message, int size) {
  return qorcat::framing::BuildCallerMessage(
      CallerMessageTexts{terminalId, transactionCode, shortCode, dataFields},
      message, size);
}

QORCAT_API int QORCAT_CDECL QorCat_MessageField(const unsigned char* message,
                                                int length, int index,
                                                char* out, int size) {
  return qorcat::framing::ReadCallerField(message, length, index, out, size);
}

QORCAT_API int QORCAT_STDCALL VB_QorCat_MessageField(
    const unsigned char* message, int length, int index, char* out, int size) {
  return qorcat::framing::ReadCallerField(message, length, index, out, size);
}

}  // extern "C"
