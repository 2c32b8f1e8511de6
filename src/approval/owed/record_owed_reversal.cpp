/*
 * Keeps a reversal the host did not receive in the owed journal, or tells the operator it could
 * not. RecordOwedReversal does nothing when the installation has the journal off. Otherwise Record
 * builds the record fields from the request and opens the journal, which holds its lock for that
 * call only, then appends the sealed message. Any failure or exception ends in ShowNotRecorded,
 * which adds the key file's distrust reason and path when there is one.
 */
#include "approval/owed/record_owed_reversal.h"

#include <chrono>
#include <optional>
#include <string>

#include "approval/owed/owed_journal.h"
#include "approval/owed/owed_texts.h"
#include "framing/message_layout.h"
#include "framing/text_up_to_zero.h"
#include "platform/notice.h"
#include "platform/record_seal.h"

namespace qorcat::approval {
namespace {

std::int64_t SecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Text(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::optional<unsigned> Record(
    const settings::InstallationSettings& installation,
    const UndeliveredReversal& reversal) {
  // Without a stored serial nothing is journaled, so the caller reports kNotKept and shows the
  // notice.
  if (!reversal.serialStored) return std::nullopt;
  const auto request = reversal.request;
  // Append overwrites the id with one above the highest id in the journal, so the 0 given here is
  // never stored.
  const OwedReversal fields{
      0,
      SecondsSince1970(),
      reversal.port,
      Text(request.subspan(framing::kSerialOffset, framing::kSerialSize)),
      std::string(reversal.approvalSerial.begin(),
                  reversal.approvalSerial.end()),
      std::string(framing::TextUpToZero(request,
                                        framing::kTransactionCodeOffset,
                                        framing::kTransactionCodeSize)),
      std::string(reversal.host)};
  const OwedJournal journal(OwedJournalPlaceFor(installation));
  return journal.Append(fields, Text(reversal.message));
}

const char* DistrustText(platform::KeyDistrust distrust) {
  switch (distrust) {
    case platform::KeyDistrust::kNone:
      break;
    case platform::KeyDistrust::kNotAPlainFile:
      return kKeyNotAPlainFileText;
    case platform::KeyDistrust::kOtherOwner:
      return kKeyOtherOwnerText;
    case platform::KeyDistrust::kOthersMayRead:
      return kKeyOthersMayReadText;
    case platform::KeyDistrust::kDirectoryOthersMayChange:
      return kKeyDirectoryOthersMayChangeText;
  }
  // kNone, or any value outside the listed cases, gives no reason text, and the plain notice
  // follows.
  return nullptr;
}

// The notice for a reversal not recorded; when the key file is the reason,
// it says so and names the file.
void ShowNotRecorded(
    const settings::InstallationSettings& installation) noexcept {
  try {
    const std::string keyPath = OwedJournalPlaceFor(installation).keyPath;
    if (const char* why = DistrustText(platform::DistrustOfKeyFile(keyPath))) {
      platform::ShowNotice(std::string(kOwedNotRecordedText) + " (" + why +
                           ": " + keyPath + ")");
      return;
    }
  } catch (...) {
    // No memory for the reason: the notice alone.
  }
  platform::ShowNotice(kOwedNotRecordedText);
}

}  // namespace

OwedRecordOutcome RecordOwedReversal(
    const settings::InstallationSettings& installation,
    const UndeliveredReversal& reversal) noexcept {
  using Kept = OwedRecordOutcome::Kept;
  // With the journal off nothing is recorded, no notice is shown, and the id is 0.
  if (!installation.owedReversals) return {Kept::kJournalOff, 0};
  try {
    if (const auto id = Record(installation, reversal)) {
      return {Kept::kKept, *id};
    }
  } catch (...) {
    // Memory ran out: the reversal is not kept, which the notice says.
  }
  ShowNotRecorded(installation);
  return {Kept::kNotKept, 0};
}

void ReportUnrecordedReversal(
    const settings::InstallationSettings& installation) noexcept {
  if (!installation.owedReversals) return;
  // Only the plain text is shown; no key-file reason is looked up here.
  platform::ShowNotice(kOwedNotRecordedText);
}

}  // namespace qorcat::approval
