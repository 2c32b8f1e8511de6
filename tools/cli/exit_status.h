// The exit statuses of qorcat's commands, and the text that documents them
// in the usage.
#pragma once

#include "qorcatssl.h"

namespace qorcat::cli {

// Every command: 0 done; tools::kUsageStatus (2) the command line broke a
// rule or a file named on it cannot be read (nothing was sent).
inline constexpr int kExitDone = 0;
// setup, rules: the export's result was not 0. decode: a check failed.
inline constexpr int kExitFailed = 1;

// approve: one status for each class of result.
inline constexpr int kExitNotCompletedNothingOwed = 1;  // 97, 99
inline constexpr int kExitNothingSent = 3;     // 2, -11, -22, -23, -30, -31
inline constexpr int kExitReversalOwed = 4;    // 98
inline constexpr int kExitOutcomeUnknown = 5;  // 1 and any other result

// One line a status, for the usage texts.
inline constexpr char kApproveExitStatuses[] =
    "  0  result 0: complete; the reply is printed\n"
    "  1  result 97 or 99: the conversation broke off and nothing is owed\n"
    "     (no reversal needed, or reversed)\n"
    "  2  the command line broke a rule or a file cannot be read; nothing "
    "sent\n"
    "  3  result 2, -11, -22, -23, -30 or -31: nothing was sent\n"
    "  4  result 98: a reversal is still owed\n"
    "  5  result 1 or another: the request went out, the outcome is "
    "unknown\n";

// The exit status for an approval's result.
constexpr int ApprovalExitStatus(int result) {
  switch (result) {
    case QORCAT_OK:
      return kExitDone;
    case QORCAT_INCOMPLETE_NOT_REVERSED:
    case QORCAT_REVERSED:
      return kExitNotCompletedNothingOwed;
    case QORCAT_REVERSAL_INCOMPLETE:
      return kExitReversalOwed;
    case QORCAT_SIGNATURE_FAILED:
    case QORCAT_NO_READY_SIGNAL:
    case QORCAT_NO_CONNECTION:
    case QORCAT_TIMEOUTS_NOT_SET:
    case QORCAT_BAD_REQUEST:
    case QORCAT_INTERNAL_FAILURE:
      return kExitNothingSent;
    default:
      return kExitOutcomeUnknown;
  }
}

}  // namespace qorcat::cli
