// The journal of owed reversals: the file QorCatSSL.owed beside the
// profile, kept only when the installation switches it on.
//
// Every change rewrites the whole file atomically (temporary file, flush,
// rename, flush of the directory), so a crash at any moment leaves either
// the journal before the change or after it, never a torn record, and a
// removal is as safe as an addition. The journal is small (a record for
// each reversal the host has not yet confirmed) and a change costs the
// same two flushes an append would. Records are lines of their own (see
// owed_record.h): a line that does not parse or open is kept as it is and
// reported, so one damaged record never hides the others.
//
// Readers and writers hold the journal's lock, the same kind of
// cross-process lock as the serial number's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "approval/owed/owed_record.h"
#include "platform/private_profile.h"
#include "platform/record_seal.h"
#include "settings/installation_settings.h"

namespace qorcat::approval {

inline constexpr std::string_view kJournalFileName = "QorCatSSL.owed";
inline constexpr std::string_view kKeyDirectoryName = "keys";
inline constexpr std::string_view kKeyFileName = "QorCatSSL.owed.key";

// Where the journal and its key are.
struct OwedJournalPlace {
  std::string journalPath;
  std::string keyPath;
};

// The journal beside the installation's profile; the key where
// OwedReversalKey says, else in keys/ beside the profile.
OwedJournalPlace OwedJournalPlaceFor(
    const settings::InstallationSettings& installation);

// One line of the journal.
struct JournalEntry {
  std::string line;                        // as stored, without its line end
  std::optional<ParsedOwedRecord> record;  // nothing: the line is no record
};

class OwedJournal {
 public:
  // Takes the journal's lock and holds it for the object's life.
  explicit OwedJournal(OwedJournalPlace place);
  OwedJournal(const OwedJournal&) = delete;
  OwedJournal& operator=(const OwedJournal&) = delete;

  // The entries, oldest first; empty when there is no journal; nothing
  // when it exists but cannot be read.
  std::optional<std::vector<JournalEntry>> Read() const;

  // Replaces the journal by these entries, atomically. False when the
  // journal could not be written; it then holds what it held before.
  bool Write(const std::vector<JournalEntry>& entries) const;

  // Seals message under a fresh id and adds it as the newest record, with
  // every record already there kept. The record's id, or nothing when
  // nothing was added.
  std::optional<unsigned> Append(OwedReversal reversal,
                                 std::string_view message) const;

  // The reversal message an entry holds, or nothing when it does not open.
  std::optional<std::string> Open(const JournalEntry& entry) const;

 private:
  const OwedJournalPlace place_;
  const platform::PrivateProfile lockOwner_;
  const platform::ProfileLock lock_;
  const platform::RecordSeal seal_;
};

}  // namespace qorcat::approval
