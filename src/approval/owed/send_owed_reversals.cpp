#include "approval/owed/send_owed_reversals.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "approval/owed/owed_texts.h"
#include "dialog/transaction_dialog.h"
#include "platform/file_io.h"
#include "qorcatssl.h"
#include "trace/call_trace.h"

namespace qorcat::approval {
namespace {

using dialog::TransactionDialog;

// Names a journal entry in a notice: its id, or "line N" (its line in the
// journal as it stands) when the line is no record.
std::string EntryName(const JournalEntry& entry, std::size_t index) {
  if (entry.record) return std::to_string(entry.record->reversal.id);
  return std::string("line ").append(std::to_string(index + 1));
}

void ReportUnopenable(const TransactionDialog& dialog,
                      const JournalEntry& entry, std::size_t index) {
  char text[256];
  std::snprintf(text, sizeof text, kRecordUnopenableFormat,
                EntryName(entry, index).c_str());
  dialog.Notice(text);
}

void ReportNotRemoved(const TransactionDialog& dialog,
                      const JournalEntry& entry) {
  char text[256];
  std::snprintf(text, sizeof text, kDeliveredNotRemovedFormat,
                entry.record->reversal.id);
  dialog.Notice(text);
}

// The host that received the record's approval: an R1 record's is the
// installation's first host.
const std::string& HostOf(const TransactionDialog& dialog,
                          const OwedReversal& record) {
  if (!record.host.empty()) return record.host;
  return dialog.Installation().hosts.host;
}

// One record's reversal in a conversation of its own, traced under the
// record's id with the host's answer.
int Deliver(TransactionDialog& dialog, const OwedReversal& record,
            const std::string& message, const std::string& host) {
  std::array<std::uint8_t, transport::kResponseSize> response{};
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  trace::CallTrace& callTrace = dialog.Trace();
  std::array<char, 48> label{};
  std::snprintf(label.data(), label.size(), "owed reversal %u", record.id);
  callTrace.Message(label.data(), bytes);
  const int result =
      dialog.HostExchangeWith(host, record.port, bytes, response, label.data());
  if (const std::size_t received = callTrace.LastResponseBytes()) {
    std::array<char, 64> answer{};
    std::snprintf(answer.data(), answer.size(), "response to %s", label.data());
    callTrace.Message(answer.data(), std::span(response).first(received),
                      trace::MessageForm::kStream);
  }
  return result;
}

// The conversation's result for the entry at index, delivered to host and
// removed from the journal once its conversation completed; entries then
// holds what the journal holds. An entry that can never be sent (a line
// that is no record, a record that does not open) is named in a notice
// and kept: nullopt.
std::optional<int> DeliverOneTo(const OwedJournal& journal,
                                TransactionDialog& dialog,
                                std::vector<JournalEntry>& entries,
                                std::size_t index, const std::string& host) {
  const JournalEntry& entry = entries[index];
  const auto message = journal.Open(entry);
  if (!message) {
    ReportUnopenable(dialog, entry, index);
    return std::nullopt;
  }
  const int delivered = Deliver(dialog, entry.record->reversal, *message, host);
  if (delivered != QORCAT_OK) return delivered;
  std::vector<JournalEntry> rest(entries);
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(index));
  if (!journal.Write(rest)) {
    ReportNotRemoved(dialog, entry);
    return QORCAT_INCOMPLETE;
  }
  entries = std::move(rest);
  return QORCAT_OK;
}

// Delivers the entries oldest first, each to its own host, and stops at
// the first that does not complete. An entry that can never be sent must
// not hold back the ones behind it: it is passed over, and the result is
// then 1.
int DeliverOldestFirst(const OwedJournal& journal, TransactionDialog& dialog,
                       std::vector<JournalEntry>& entries) {
  int result = QORCAT_OK;
  std::size_t next = 0;
  while (next < entries.size()) {
    const JournalEntry& entry = entries[next];
    const std::string host =
        entry.record ? HostOf(dialog, entry.record->reversal) : std::string();
    const auto delivered = DeliverOneTo(journal, dialog, entries, next, host);
    if (!delivered) {
      result = QORCAT_INCOMPLETE;
      ++next;
    } else if (*delivered != QORCAT_OK) {
      return *delivered;
    }
  }
  return result;
}

}  // namespace

OwedSendOutcome SendOwedReversalTo(TransactionDialog& dialog, unsigned id,
                                   const std::string& host) {
  const OwedJournalPlace place = OwedJournalPlaceFor(dialog.Installation());
  if (!platform::FileExists(place.journalPath)) {
    return {QORCAT_NO_SUCH_FIELD, 0};
  }
  const OwedJournal journal(place);
  auto entries = journal.Read();
  if (!entries) {
    dialog.Notice(kJournalUnreadableText);
    return {QORCAT_INTERNAL_FAILURE, -1};
  }
  const auto found =
      std::find_if(entries->begin(), entries->end(), [id](const auto& entry) {
        return entry.record && entry.record->reversal.id == id;
      });
  if (found == entries->end()) {
    return {QORCAT_NO_SUCH_FIELD, static_cast<int>(entries->size())};
  }
  int result = QORCAT_INCOMPLETE;
  try {
    result =
        DeliverOneTo(journal, dialog, *entries,
                     static_cast<std::size_t>(found - entries->begin()), host)
            .value_or(QORCAT_INCOMPLETE);
  } catch (...) {
    // Memory ran out: the journal holds what it held.
  }
  return {result, static_cast<int>(entries->size())};
}

OwedSendOutcome SendOwedReversals(TransactionDialog& dialog) {
  const OwedJournalPlace place = OwedJournalPlaceFor(dialog.Installation());
  // Nothing was ever kept: leave no lock file behind either.
  if (!platform::FileExists(place.journalPath)) return {QORCAT_OK, 0};
  const OwedJournal journal(place);
  auto entries = journal.Read();
  if (!entries) {
    dialog.Notice(kJournalUnreadableText);
    return {QORCAT_INTERNAL_FAILURE, -1};
  }
  int result = QORCAT_OK;
  try {
    result = DeliverOldestFirst(journal, dialog, *entries);
  } catch (...) {
    // Memory ran out: the journal holds what it held before the step that
    // failed, so what it holds is still owed.
    result = QORCAT_INCOMPLETE;
  }
  const int left = static_cast<int>(entries->size());
  if (result == QORCAT_OK && left > 0) result = QORCAT_INCOMPLETE;
  return {result, left};
}

}  // namespace qorcat::approval
