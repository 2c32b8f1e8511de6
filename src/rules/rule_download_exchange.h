// The rule download conversation: connection set-up and ready signal as in
// every host conversation, the request, then data blocks until the host
// signals the end, the completion message and the final confirmation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "qorcatssl.h"
#include "rules/rule_download_layout.h"
#include "rules/write_rule_file.h"

namespace qorcat::dialog {
class TransactionDialog;
}  // namespace qorcat::dialog

namespace qorcat::rules {

// Result of a conversation that an exception ended.
inline constexpr int kDownloadBrokenOff = QORCAT_DOWNLOAD_BROKEN_OFF;

using CompletionCopy = std::span<std::uint8_t, kCompletionMessageSize>;

// True when directory, with one separator appended, fits the toolkit's
// directory buffer; an empty directory is not usable (the separator alone
// would name the file system's root).
bool IsUsableDirectory(std::string_view directory);

// Runs the download with the call's host on its approval port. request is
// complete (its CRC already written) and at least framing::kMinRequestLength
// long; byte kRecordFormOffset chooses the record form. Each stored record goes
// through writer into directory (plus one separator).
//
// Returns QORCAT_OK (every block handled, the completion message sent and
// confirmed), QORCAT_INCOMPLETE (after the request was sent: a block did
// not arrive or the read failed, a record was not stored, an
// acknowledgement could not be written, or the confirmation was missing or
// wrong), kDownloadBrokenOff (an exception ended the conversation;
// QORCAT_INCOMPLETE instead when the request went out short),
// QORCAT_NO_READY_SIGNAL, QORCAT_NO_CONNECTION, QORCAT_TIMEOUTS_NOT_SET
// (nothing sent) or QORCAT_BAD_REQUEST (unusable request or directory;
// nothing sent). completionCopy is written only when the completion message
// was sent. The call's trace receives the conversation, the request, each
// block's reply code, file name and size, and the completion message.
int RuleDownloadExchange(dialog::TransactionDialog& dialog,
                         std::span<const std::uint8_t> request,
                         std::string_view directory,
                         CompletionCopy completionCopy,
                         RecordWriter writer = WriteRuleFile);

}  // namespace qorcat::rules
