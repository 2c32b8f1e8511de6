#include "approval/owed/send_owed_reversals.h"

#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "approval/owed/owed_texts.h"
#include "config/library_config.h"
#include "platform/file_io.h"
#include "platform/notice.h"
#include "qorcatssl.h"
#include "transport/transaction_dialog.h"

namespace qorcat::approval {
namespace {

// Names a journal entry in a notice: its id, or "line N" (its line in the
// journal as it stands) when the line is no record.
std::string EntryName(const JournalEntry& entry, std::size_t index) {
  if (entry.record) return std::to_string(entry.record->reversal.id);
  return std::string("line ").append(std::to_string(index + 1));
}

void ReportUnopenable(const JournalEntry& entry, std::size_t index) {
  char text[256];
  std::snprintf(text, sizeof text, kRecordUnopenableFormat,
                EntryName(entry, index).c_str());
  platform::ShowNotice(text);
}

void ReportNotRemoved(const JournalEntry& entry) {
  char text[256];
  std::snprintf(text, sizeof text, kDeliveredNotRemovedFormat,
                entry.record->reversal.id);
  platform::ShowNotice(text);
}

int Deliver(const transport::TransactionDialog& dialog, const char* hostAddress,
            int port, const std::string& message) {
  std::array<std::uint8_t, transport::kResponseSize> response{};
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  return dialog.HostExchange(hostAddress, port, bytes, {}, response);
}

// Delivers the entries oldest first, removing each from the journal once
// its conversation completed, and stops at the first that does not
// complete. An entry that can never be sent (a line that is no record, a
// record that does not open) is kept, named in a notice and passed over:
// it must not hold back the ones behind it; the result is then 1.
// entries always holds what the journal holds.
int DeliverOldestFirst(const OwedJournal& journal,
                       const transport::TransactionDialog& dialog,
                       const char* hostAddress,
                       std::vector<JournalEntry>& entries) {
  int result = QORCAT_OK;
  std::size_t next = 0;
  while (next < entries.size()) {
    const JournalEntry& entry = entries[next];
    const auto message = journal.Open(entry);
    if (!message) {
      ReportUnopenable(entry, next);
      result = QORCAT_INCOMPLETE;
      ++next;
      continue;
    }
    const int delivered =
        Deliver(dialog, hostAddress, entry.record->reversal.port, *message);
    if (delivered != QORCAT_OK) return delivered;
    std::vector<JournalEntry> rest(entries);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(next));
    if (!journal.Write(rest)) {
      ReportNotRemoved(entry);
      return QORCAT_INCOMPLETE;
    }
    entries = std::move(rest);
  }
  return result;
}

}  // namespace

OwedSendOutcome SendOwedReversalsFrom(
    const OwedJournalPlace& place, const char* hostAddress,
    const transport::ExchangeSettings& settings) {
  // Nothing was ever kept: leave no lock file behind either.
  if (!platform::FileExists(place.journalPath)) return {QORCAT_OK, 0};
  const OwedJournal journal(place);
  auto entries = journal.Read();
  if (!entries) {
    platform::ShowNotice(kJournalUnreadableText);
    return {QORCAT_INTERNAL_FAILURE, -1};
  }
  const transport::TransactionDialog dialog(settings);
  int result = QORCAT_OK;
  try {
    result = DeliverOldestFirst(journal, dialog, hostAddress, *entries);
  } catch (...) {
    // Memory ran out: the journal holds what it held before the step that
    // failed, so what it holds is still owed.
    result = QORCAT_INCOMPLETE;
  }
  const int left = static_cast<int>(entries->size());
  if (result == QORCAT_OK && left > 0) result = QORCAT_INCOMPLETE;
  return {result, left};
}

int SendOwedReversals(int* stillOwed) {
  // Unknown until the journal has been read.
  if (stillOwed != nullptr) *stillOwed = -1;
  const platform::PrivateProfile profile(platform::DefaultProfilePath());
  const OwedSendOutcome outcome =
      SendOwedReversalsFrom(OwedJournalPlaceFor(profile), config::kHostAddress,
                            transport::InstalledExchangeSettings());
  if (stillOwed != nullptr) *stillOwed = outcome.stillOwed;
  return outcome.result;
}

}  // namespace qorcat::approval
