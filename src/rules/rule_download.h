// The rule download worker behind Qor_RuleDownload: checks the caller's
// arguments, writes the request's CRC and runs the download conversation.
#pragma once

#include "rules/write_rule_file.h"

namespace qorcat::dialog {
class TransactionDialog;
}  // namespace qorcat::dialog

namespace qorcat::rules {

struct RuleDownloadCall {
  unsigned char* request = nullptr;
  int requestLength = 0;
  const char* directory = nullptr;          // zero-terminated
  unsigned char* completionCopy = nullptr;  // kCompletionMessageSize bytes
};

// True when the call can run without touching a byte outside the caller's
// buffers: a usable request (framing::IsUsableRequest), a directory that
// is usable (IsUsableDirectory; it is read no further than its toolkit
// buffer) and a completion buffer.
bool IsUsableCall(const RuleDownloadCall& call);

// The download from the call's host on its approval port. Refuses an
// unusable call with QORCAT_BAD_REQUEST before anything is written or sent;
// otherwise writes the request's CRC (nothing else in it changes) and
// returns RuleDownloadExchange's result.
int RuleDownload(dialog::TransactionDialog& dialog,
                 const RuleDownloadCall& call,
                 RecordWriter writer = WriteRuleFile);

}  // namespace qorcat::rules
