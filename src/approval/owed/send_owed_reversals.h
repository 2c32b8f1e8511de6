// The worker behind QorCat_SendOwedReversals: delivers the journal's owed
// reversals, oldest first, each in a conversation of its own on the port
// it was meant for, byte for byte as recorded, so the host can recognise a
// repeat by its serial number and CRC.
//
// The journal's lock is held from the first read until the last change,
// across the conversations: a second process (or thread) that sends at the
// same time waits, then finds the delivered reversals gone, so no reversal
// reaches the host twice. Claiming records one by one instead would let
// two senders work at once, but a claim left by a sender that died would
// need expiry rules of its own; one sender at a time keeps the order and
// the rule simple, and an approval that must record a reversal meanwhile
// waits at most for the conversation under way.
#pragma once

#include <string>

#include "approval/owed/owed_journal.h"

namespace qorcat::dialog {
class TransactionDialog;
}  // namespace qorcat::dialog

namespace qorcat::approval {

struct OwedSendOutcome {
  // 0: the journal is empty; 1: something is still owed (a reversal's
  // conversation did not complete, or a record does not open, or a
  // delivered one could not be removed, or memory ran out); -11, -22, -23:
  // the transport's result for the first reversal that failed; -31: the
  // journal cannot be read.
  int result = 0;
  int stillOwed = 0;  // records left; -1 when the journal cannot be read
};

// From the journal beside the call's profile, each to the host its record
// names (an R1 record's: the installation's first host). The call's trace
// receives each reversal's conversation, named by its record.
OwedSendOutcome SendOwedReversals(dialog::TransactionDialog& dialog);

// The record with this id alone, to host instead of its own (a host gone
// for good), removed once its conversation completes. result as above,
// and -53 (QORCAT_NO_SUCH_FIELD) when no record has the id.
OwedSendOutcome SendOwedReversalTo(dialog::TransactionDialog& dialog,
                                   unsigned id, const std::string& host);

}  // namespace qorcat::approval
