// Keeps a reversal that could not be delivered in the journal, so that
// QorCat_SendOwedReversals can deliver it later.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "approval/serial_number.h"
#include "settings/installation_settings.h"

namespace qorcat::approval {

struct UndeliveredReversal {
  std::string_view host;  // the host that took the approval
  int port = 0;
  std::span<const std::uint8_t> request;  // the approval request as sent,
                                          // its offsets 28-31 overwritten by
                                          // the reversal's serial number
  SerialText approvalSerial{};
  std::span<const std::uint8_t> message;  // the reversal, byte for byte
  bool serialStored = false;  // the reversal's serial number reached disk
};

// What became of an owed reversal, for the call's trace.
struct OwedRecordOutcome {
  enum class Kept { kJournalOff, kKept, kNotKept };
  Kept kept = Kept::kJournalOff;
  unsigned id = 0;  // the record's id when kept
};

// When the installation keeps a journal, adds the reversal to it, flushed
// to disk before this returns. When it cannot, shows one notice and leaves
// what the journal held as it was. A reversal whose serial number never
// reached the disk is not kept: its number may be drawn again.
OwedRecordOutcome RecordOwedReversal(
    const settings::InstallationSettings& installation,
    const UndeliveredReversal& reversal) noexcept;

// For a reversal that is owed but was never built (the call failed on the
// way): when the installation keeps a journal, tells the operator that
// this one is not in it.
void ReportUnrecordedReversal(
    const settings::InstallationSettings& installation) noexcept;

}  // namespace qorcat::approval
